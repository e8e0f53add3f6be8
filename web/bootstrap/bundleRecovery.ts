// Recovery from a stale or broken set of code modules: one reload with a fresh
// cache-busting address, at most once per 15 seconds per window.

export const RECOVERY_STORAGE_KEY = 'pelko:bundle-recovery-at';
const RECOVERY_QUERY_PARAMETER = 'pelko_bundle';
const RECOVERY_INTERVAL_MS = 15000;

export interface PreloadErrorEvent {
  payload?: unknown;
  preventDefault(): void;
}

export interface RecoveryStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

export interface RecoveryEnvironment {
  now(): number;
  /** Session storage; null when the page may not use it. */
  storage: RecoveryStorage | null;
  location: { href: string; replace(url: string): void };
}

export type RecoveryOutcome = 'stylesheet-skipped' | 'too-soon' | 'reloaded';

function preloadErrorMessage(payload: unknown): string {
  if (payload instanceof Error) return payload.message;
  if (payload && typeof payload === 'object' && typeof (payload as Error).message === 'string') {
    return (payload as Error).message;
  }
  if (payload === undefined || payload === null) return '';
  return String(payload);
}

function lastRecoveryAt(storage: RecoveryStorage | null): number {
  try {
    const value = Number(storage?.getItem(RECOVERY_STORAGE_KEY) ?? 0);
    return Number.isFinite(value) ? value : 0;
  } catch {
    return 0;
  }
}

export function recoverFromPreloadError(
  event: PreloadErrorEvent,
  env: RecoveryEnvironment,
): RecoveryOutcome {
  const message = preloadErrorMessage(event.payload);
  // A missing stylesheet only costs looks; the module that needed it still loads.
  event.preventDefault();
  if (message.includes('Unable to preload CSS')) return 'stylesheet-skipped';

  const now = env.now();
  if (now - lastRecoveryAt(env.storage) < RECOVERY_INTERVAL_MS) return 'too-soon';
  try {
    env.storage?.setItem(RECOVERY_STORAGE_KEY, String(now));
  } catch {
    // Without session storage the reload still happens; only the guard is lost.
  }
  const next = new URL(env.location.href);
  next.searchParams.set(RECOVERY_QUERY_PARAMETER, String(now));
  env.location.replace(next.toString());
  return 'reloaded';
}
