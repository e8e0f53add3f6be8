// The card of one notification, drawn by the toast library: it loads with
// that library, after the first paint.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { AlertTriangle, Check, CheckCircle2, Copy, Info, Loader2, XCircle } from 'lucide-react';
import { copy } from './copy';
import { messageText } from './messageText';
import { notify, type NotificationVariant } from './notify';

const COPIED_MARK_MS = 1200;

const CARD_COLOURS: Record<NotificationVariant, string> = {
  default: 'bg-white text-zinc-900 border-zinc-200',
  success: 'bg-green-50 text-green-900 border-green-300',
  error: 'bg-red-50 text-red-900 border-red-300',
  info: 'bg-blue-50 text-blue-900 border-blue-300',
  warning: 'bg-amber-50 text-amber-900 border-amber-300',
  loading: 'bg-white text-zinc-900 border-zinc-400',
};

function VariantIcon({ variant }: { variant: NotificationVariant }) {
  const size = 16;
  switch (variant) {
    case 'success':
      return <CheckCircle2 size={size} className="text-green-600" aria-hidden />;
    case 'error':
      return <XCircle size={size} className="text-red-600" aria-hidden />;
    case 'warning':
      return <AlertTriangle size={size} className="text-amber-600" aria-hidden />;
    case 'loading':
      return <Loader2 size={size} className="animate-spin text-zinc-500" aria-hidden />;
    default:
      return <Info size={size} className="text-blue-600" aria-hidden />;
  }
}

function CopyMessageButton({ message }: { message: ReactNode }) {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);

  const onClick = async () => {
    const ok = await copy(messageText(message), { trackHistory: true });
    if (!ok) {
      notify.error('Failed to copy');
      return;
    }
    setCopied(true);
    clearTimeout(timer.current);
    timer.current = setTimeout(() => setCopied(false), COPIED_MARK_MS);
  };

  return (
    <span className="pelko-toast-copy relative hidden group-hover:inline-flex">
      <button
        type="button"
        aria-label="Copy message"
        onClick={onClick}
        className="peer inline-flex h-6 w-6 items-center justify-center rounded-full border border-current/20 bg-white/70 hover:bg-white"
      >
        {copied ? <Check size={12} aria-hidden /> : <Copy size={12} aria-hidden />}
      </button>
      <span
        role="tooltip"
        className="pointer-events-none absolute -top-7 right-0 hidden rounded bg-zinc-900 px-1.5 py-0.5 text-[11px] text-white peer-hover:block"
      >
        Copy
      </span>
    </span>
  );
}

export function NotificationCard({
  variant,
  message,
}: {
  variant: NotificationVariant;
  message: ReactNode;
}) {
  return (
    <div
      data-variant={variant}
      className={`pelko-toast group flex w-full max-w-[420px] items-start gap-2 rounded-xl border px-3 py-2.5 shadow-lg ${CARD_COLOURS[variant]}`}
    >
      <span className="mt-0.5 shrink-0">
        <VariantIcon variant={variant} />
      </span>
      <div className="min-w-0 flex-1 text-[13px] font-medium break-words [overflow-wrap:anywhere]">
        {message}
      </div>
      <CopyMessageButton message={message} />
    </div>
  );
}
