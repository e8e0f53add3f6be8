import { useEffect, useState, type ReactNode } from 'react';
import { loadModule } from './moduleLoader';

// The card is used by the toast module alone; re-exported for whoever draws one directly.
export { NotificationCard } from './NotificationCard';

type Toasts = typeof import('./toaster');

export type NotificationVariant = 'default' | 'success' | 'info' | 'warning' | 'error' | 'loading';

export interface NotifyOptions {
  duration?: number;
}

const NOTIFICATION_DURATION_MS = 4000;

interface Notice {
  id: string;
  variant: NotificationVariant;
  message: ReactNode;
  duration: number;
}

// The toast library arrives after the first paint. Notices raised before it
// wait here in order, each with the id it was handed out under.
let toasts: Toasts | null = null;
let waiting: Notice[] = [];
let lastId = 0;

function loadToasts(): Promise<Toasts | undefined> {
  return loadModule('toaster', () => import('./toaster')).then((mod) => {
    if (mod && !toasts) {
      toasts = mod;
      const queued = waiting;
      waiting = [];
      for (const notice of queued) mod.showNotice(notice);
    }
    return mod;
  });
}

const reportLoadFailure = (error: unknown) => console.warn('[Pelko] Failed to load notifications:', error);

function show(variant: NotificationVariant, message: ReactNode, options: NotifyOptions = {}) {
  const notice = { id: `notice-${++lastId}`, variant, message, duration: options.duration ?? NOTIFICATION_DURATION_MS };
  if (toasts) {
    toasts.showNotice(notice);
  } else {
    waiting.push(notice);
    loadToasts().catch(reportLoadFailure);
  }
  return notice.id;
}

function dismiss(id?: string | number) {
  waiting = id === undefined ? [] : waiting.filter((notice) => notice.id !== id);
  toasts?.toast.dismiss(id);
}

type Show = (message: ReactNode, options?: NotifyOptions) => string | number;

export interface Notify extends Show {
  message: Show;
  success: Show;
  info: Show;
  warning: Show;
  error: Show;
  loading: Show;
  /** Without an id, every notice goes. */
  dismiss(id?: string | number): void;
}

export const notify: Notify = Object.assign((message: ReactNode, options?: NotifyOptions) =>
  show('default', message, options), {
  message: (message: ReactNode, options?: NotifyOptions) => show('default', message, options),
  success: (message: ReactNode, options?: NotifyOptions) => show('success', message, options),
  info: (message: ReactNode, options?: NotifyOptions) => show('info', message, options),
  warning: (message: ReactNode, options?: NotifyOptions) => show('warning', message, options),
  error: (message: ReactNode, options?: NotifyOptions) => show('error', message, options),
  loading: (message: ReactNode, options?: NotifyOptions) => show('loading', message, options),
  dismiss,
});

export function ToastHost() {
  const [loaded, setLoaded] = useState<Toasts | null>(toasts);
  useEffect(() => {
    if (loaded) return;
    let live = true;
    loadToasts().then((mod) => {
      if (live && mod) setLoaded(mod);
    }, reportLoadFailure);
    return () => {
      live = false;
    };
  }, [loaded]);

  if (!loaded) return null;
  return (
    <loaded.Toaster
      position="top-right"
      theme="dark"
      richColors
      visibleToasts={3}
      duration={NOTIFICATION_DURATION_MS}
      toastOptions={{ unstyled: true, style: { maxWidth: 420 } }}
    />
  );
}
