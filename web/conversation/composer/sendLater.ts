// "Send later": a message held until the next credit window. The schedule is
// kept in local storage per account so that a restart does not lose it; a
// message whose time passed while the app was closed goes out after sign-in.
import type { StorageLike, Timers } from '../chats/effects';
import type { Attachment } from '../chats/types';

export const LONGEST_DELAY_MS = 2_147_000_000;

export type NextWindow = { kind: 'none' } | { kind: 'invalid'; raw: string } | { kind: 'at'; at: number; raw: string };

const present = (value: unknown) => value !== undefined && value !== null && value !== '';
const numberOf = (value: unknown) => (typeof value === 'number' ? value : typeof value === 'string' && value.trim() ? Number(value) : NaN);

/** The earliest time credits come back, from a billing-credits record. */
export function nextWindowOf(record: unknown): NextWindow {
  if (!record || typeof record !== 'object') return { kind: 'none' };
  const r = record as Record<string, unknown>;
  const candidates: unknown[] = [r.nextAvailableAt];
  if (present(r.dailyLimit) && present(r.dailyRemaining) && numberOf(r.dailyRemaining) <= 0) candidates.push(r.dailyResetsAt);
  if (present(r.limit) && present(r.remaining) && numberOf(r.remaining) <= 0) {
    candidates.push([r.resetsAt, r.currentPeriodEnd, r.nextBilledAt].find(present));
  }
  const given = candidates.filter(present).map(String);
  let best: { at: number; raw: string } | null = null;
  for (const raw of given) {
    const at = Date.parse(raw);
    if (Number.isFinite(at) && (!best || at < best.at)) best = { at, raw };
  }
  if (best) return { kind: 'at', ...best };
  return given.length ? { kind: 'invalid', raw: given[0] } : { kind: 'none' };
}

/** Local date and time with a short month; an unparsable value as given, a missing one as `unknown`. */
export function windowDateText(value: string | number | null | undefined, unknown: string, locale?: string): string {
  if (value === null || value === undefined || value === '') return unknown;
  const at = typeof value === 'number' ? value : Date.parse(value);
  if (!Number.isFinite(at)) return String(value);
  try {
    return new Date(at).toLocaleString(locale, { year: 'numeric', month: 'short', day: 'numeric', hour: '2-digit', minute: '2-digit' });
  } catch {
    return new Date(at).toISOString();
  }
}

export interface ScheduledMessage {
  /** Epoch ms when it is sent. */
  at: number;
  text: string;
  attachments: Attachment[];
  targetId: string;
  organizationId: number | null;
  participants: string[] | null;
}

export function sendLaterKey(userId: string): string {
  return `pelko:send-later:v1:${userId.trim() || 'guest'}`;
}

export function readScheduled(storage: StorageLike | null, userId: string): ScheduledMessage | null {
  try {
    const parsed = JSON.parse(storage?.getItem(sendLaterKey(userId)) ?? 'null');
    if (!parsed || typeof parsed !== 'object') return null;
    if (typeof parsed.at !== 'number' || !Number.isFinite(parsed.at) || typeof parsed.text !== 'string') return null;
    return {
      at: parsed.at,
      text: parsed.text,
      attachments: Array.isArray(parsed.attachments) ? parsed.attachments : [],
      targetId: typeof parsed.targetId === 'string' ? parsed.targetId : 'auto',
      organizationId: typeof parsed.organizationId === 'number' ? parsed.organizationId : null,
      participants: Array.isArray(parsed.participants) ? parsed.participants.filter((id: unknown) => typeof id === 'string') : null,
    };
  } catch {
    return null;
  }
}

export interface SendLaterScheduler {
  /** Arms the stored schedule of the account (at start, after sign-in); a past one fires at once. */
  arm(userId: string): void;
  /** Stops the timer without forgetting the schedule (sign-out, unmount). */
  disarm(): void;
  schedule(userId: string, message: ScheduledMessage): void;
  scheduled(): ScheduledMessage | null;
  subscribe(listener: () => void): () => void;
}

export function createSendLaterScheduler(options: {
  storage: StorageLike | null;
  timers: Timers;
  now(): number;
  send(message: ScheduledMessage): void;
  log(line: string, error: unknown): void;
}): SendLaterScheduler {
  let armed: { userId: string; handle: unknown; message: ScheduledMessage } | null = null;
  const listeners = new Set<() => void>();
  const changed = () => listeners.forEach((listener) => listener());

  const disarm = () => {
    if (armed) options.timers.clearTimeout(armed.handle);
    armed = null;
  };
  const start = (userId: string, message: ScheduledMessage) => {
    disarm();
    const delay = Math.min(LONGEST_DELAY_MS, Math.max(0, message.at - options.now()));
    const handle = options.timers.setTimeout(() => {
      armed = null;
      try {
        options.storage?.removeItem(sendLaterKey(userId));
      } catch {
        // Removal failing would resend after a restart; the duplicate guard and request id keep that harmless.
      }
      changed();
      options.send(message);
    }, delay);
    armed = { userId, handle, message };
    changed();
  };

  return {
    arm(userId) {
      const message = readScheduled(options.storage, userId);
      if (!message) {
        if (armed) {
          disarm();
          changed();
        }
        return;
      }
      if (armed && armed.userId === userId && armed.message.at === message.at) return;
      start(userId, message);
    },
    disarm() {
      disarm();
      changed();
    },
    schedule(userId, message) {
      try {
        options.storage?.setItem(sendLaterKey(userId), JSON.stringify(message));
      } catch (error) {
        options.log('[CommandInput] Failed to store the scheduled message:', error);
      }
      start(userId, message);
    },
    scheduled: () => armed?.message ?? null,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}
