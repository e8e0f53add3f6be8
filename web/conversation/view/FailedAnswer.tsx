// The answer a failed request left: its sentence drawn as an error, not as
// what the agent said, with a way to ask again and, one click away, the facts
// behind it (codes, statuses, the model provider's own words).
import { AlertTriangle, ChevronDown, RotateCcw } from 'lucide-react';
import { useId, useState } from 'react';
import type { MessageFailure } from '../chats/types';

export interface FailedAnswerProps {
  text: string;
  failure?: MessageFailure | null;
  t: (phrase: string, values?: Record<string, unknown>) => string;
  /** Asks the question again; absent when the answer cannot be retried. */
  onRetry?: () => void;
}

/** The detail lines worth showing, labelled, in reading order. */
function detailRows(failure: MessageFailure | null | undefined, t: FailedAnswerProps['t']): Array<[string, string]> {
  if (!failure) return [];
  const rows: Array<[string, string | number | undefined]> = [
    [t('Agent'), failure.agentName],
    [t('Provider status'), failure.providerStatus],
    [t("Provider's message"), failure.providerMessage],
    [t('Reason'), failure.reason],
    [t('Connection'), failure.transportKind],
    [t('Error code'), failure.code],
    [t('Service status'), failure.status],
  ];
  return rows.filter((row): row is [string, string | number] => row[1] !== undefined && row[1] !== '').map(([label, value]) => [label, String(value)]);
}

export function FailedAnswer({ text, failure, t, onRetry }: FailedAnswerProps) {
  const [open, setOpen] = useState(false);
  const detailsId = useId();
  const rows = detailRows(failure, t);
  return (
    <div data-kind="failure" className="rounded-xl border border-rose-400/25 bg-rose-500/10 px-3 py-2.5 text-[13px] leading-snug text-rose-100">
      <p className="flex items-start gap-2">
        <AlertTriangle size={15} aria-hidden className="mt-px shrink-0 text-rose-300" />
        <span data-part="sentence" className="whitespace-pre-wrap break-words [overflow-wrap:anywhere]">
          {text}
        </span>
      </p>
      {(onRetry || rows.length > 0) && (
        <div className="mt-2 flex flex-wrap items-center gap-2 pl-[23px]">
          {onRetry && (
            <button
              type="button"
              onClick={onRetry}
              className="inline-flex items-center gap-1.5 rounded-lg bg-white/10 px-2.5 py-1 text-[12px] font-medium text-zinc-100 hover:bg-white/20 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-blue-400"
            >
              <RotateCcw size={13} aria-hidden />
              {t('Retry')}
            </button>
          )}
          {rows.length > 0 && (
            <button
              type="button"
              aria-expanded={open}
              aria-controls={detailsId}
              onClick={() => setOpen((was) => !was)}
              className="inline-flex items-center gap-1 rounded-lg px-1.5 py-1 text-[12px] text-rose-200/80 hover:text-rose-100 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-blue-400"
            >
              {t('Details')}
              <ChevronDown size={13} aria-hidden className={open ? 'rotate-180 transition-transform' : 'transition-transform'} />
            </button>
          )}
        </div>
      )}
      {open && rows.length > 0 && (
        <dl id={detailsId} className="mt-2 grid grid-cols-[max-content_1fr] gap-x-3 gap-y-1 pl-[23px] text-[12px]">
          {rows.map(([label, value]) => (
            <div key={label} className="contents">
              <dt className="text-rose-200/70">{label}</dt>
              <dd className="whitespace-pre-wrap break-words text-zinc-200 [overflow-wrap:anywhere]">{value}</dd>
            </div>
          ))}
        </dl>
      )}
    </div>
  );
}
