import { useEffect, useRef } from 'react';
import { contextColour, contextPercent, type ContextUsage } from './requestCredits';

/** The share of the context window in use, as a ring; its label carries the request credits. */
export function ContextRing({
  record,
  label,
  pinned,
  onPinnedChange,
}: {
  record: ContextUsage | null;
  label: string;
  pinned: boolean;
  onPinnedChange(pinned: boolean): void;
}) {
  const root = useRef<HTMLDivElement>(null);
  const percent = record ? contextPercent(record) : 0;
  const radius = 8;
  const circumference = 2 * Math.PI * radius;
  useEffect(() => {
    if (!pinned) return;
    const onPointer = (event: PointerEvent) => {
      if (!root.current?.contains(event.target as Node)) onPinnedChange(false);
    };
    document.addEventListener('pointerdown', onPointer);
    return () => document.removeEventListener('pointerdown', onPointer);
  }, [pinned, onPinnedChange]);
  return (
    <div ref={root} className="group relative">
      <button
        type="button"
        aria-label={label}
        aria-expanded={pinned}
        onClick={() => onPinnedChange(!pinned)}
        className="flex h-8 min-w-8 items-center justify-center gap-1 rounded-full px-1.5 hover:bg-zinc-800 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-blue-400"
      >
        <svg width="20" height="20" viewBox="0 0 20 20" aria-hidden>
          <circle cx="10" cy="10" r={radius} fill="none" stroke="rgb(63 63 70)" strokeWidth="2.5" />
          <circle
            cx="10"
            cy="10"
            r={radius}
            fill="none"
            stroke={record ? contextColour(record) : '#6B83F6'}
            strokeWidth="2.5"
            strokeLinecap="butt"
            strokeDasharray={`${(percent * 3.6 * circumference) / 360} ${circumference}`}
            transform="rotate(-90 10 10)"
          />
        </svg>
        {/* The number says it is a gauge: a bare arc reads as a spinner that never stops. */}
        {record && <span className="text-[10px] tabular-nums text-zinc-400">{Math.round(percent)}%</span>}
      </button>
      <div
        role="tooltip"
        className={`absolute right-0 bottom-full z-30 mb-2 w-[260px] rounded-xl border border-zinc-700 bg-zinc-900 px-3 py-2 text-[12px] text-zinc-200 shadow-xl ${
          pinned ? 'block' : 'hidden group-focus-within:block group-hover:block'
        }`}
      >
        {label}
      </div>
    </div>
  );
}
