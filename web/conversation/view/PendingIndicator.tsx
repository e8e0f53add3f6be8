import { useEffect, useState } from 'react';
import { PENDING_TITLE, pendingPhaseLine, pendingPhases } from '../sending/pendingIndicator';

/** The block that stands in for an answer being written: its phases type themselves out. */
export function PendingIndicator({ readingFiles, t }: { readingFiles: boolean; t: (phrase: string) => string }) {
  const [started] = useState(() => Date.now());
  const [now, setNow] = useState(started);
  useEffect(() => {
    const timer = window.setInterval(() => setNow(Date.now()), 34);
    return () => window.clearInterval(timer);
  }, []);
  const phases = pendingPhases(readingFiles).map((phase) => t(phase));
  const line = pendingPhaseLine(phases, now - started);
  return (
    <div className="pelko-pending my-1 flex flex-col gap-0.5" role="status" aria-live="polite" aria-label={phases[phases.length - 1]}>
      <span className="text-[11px] font-semibold tracking-wide text-zinc-500">{PENDING_TITLE}</span>
      <span className="text-[13px] text-zinc-300">
        {line}
        <span className="ml-0.5 inline-block h-3 w-[2px] animate-pulse bg-zinc-400 align-middle" aria-hidden />
      </span>
    </div>
  );
}
