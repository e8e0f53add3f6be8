// The frame's errors and console output, below the preview area.
import type { PreviewLogs } from './previewLog';

const folded = (count?: number) => (count && count > 1 ? ` x ${count}` : '');

const levelColour = { error: 'text-red-400', warn: 'text-amber-400', log: '' } as const;

export function PreviewLogPanel({ logs }: { logs: PreviewLogs }) {
  if (logs.errors.length === 0 && logs.console.length === 0) return null;
  return (
    <div className="pelko-html-preview-log max-h-32 overflow-auto overscroll-contain bg-black px-3 py-2 font-mono text-[11px] text-zinc-400">
      {logs.errors.map((entry) => (
        <div key={entry.id} className="text-red-400">
          {entry.message}
          {entry.detail ? ` - ${entry.detail}` : ''}
          {folded(entry.count)}
        </div>
      ))}
      {logs.console.map((entry) => (
        <div key={entry.id} className={levelColour[entry.level ?? 'log']}>
          [{entry.level ?? 'log'}] {entry.message}
          {folded(entry.count)}
        </div>
      ))}
    </div>
  );
}
