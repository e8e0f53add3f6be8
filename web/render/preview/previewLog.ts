// The console and error entries a preview shows under its frame.
import type { PreviewMessage } from './previewMessages';

export type PreviewLogLevel = 'log' | 'warn' | 'error';

export interface PreviewLogEntry {
  id: string;
  level?: PreviewLogLevel;
  message: string;
  detail?: string;
  /** How many identical entries were folded into this one; absent means 1. */
  count?: number;
  createdAt: number;
}

export const CONSOLE_ENTRY_LIMIT = 20;
export const ERROR_ENTRY_LIMIT = 8;

export interface LogEffects {
  now: () => number;
  random: () => number;
}

export const pageLogEffects: LogEffects = { now: () => Date.now(), random: () => Math.random() };

const entryId = (effects: LogEffects) => `${effects.now()}-${effects.random().toString(36).slice(2, 10)}`;

const text = (value: unknown) => (typeof value === 'string' ? value : value === undefined || value === null ? '' : String(value));

/** Folds an entry into the list: an identical one (level, message, detail) counts up instead. */
export function addLogEntry(
  list: readonly PreviewLogEntry[],
  entry: Omit<PreviewLogEntry, 'id' | 'createdAt'>,
  limit: number,
  effects: LogEffects = pageLogEffects,
): PreviewLogEntry[] {
  const at = list.findIndex(
    (found) => found.level === entry.level && found.message === entry.message && found.detail === entry.detail,
  );
  if (at !== -1) {
    const found = list[at];
    const next = list.slice();
    next[at] = { ...found, count: (found.count ?? 1) + 1, createdAt: effects.now() };
    return next;
  }
  return [...list, { ...entry, id: entryId(effects), createdAt: effects.now() }].slice(-limit);
}

export interface PreviewLogs {
  console: PreviewLogEntry[];
  errors: PreviewLogEntry[];
}

export const EMPTY_LOGS: PreviewLogs = { console: [], errors: [] };

export function addError(logs: PreviewLogs, message: string, detail?: string, effects?: LogEffects): PreviewLogs {
  const entry = detail ? { message, detail } : { message };
  return { ...logs, errors: addLogEntry(logs.errors, entry, ERROR_ENTRY_LIMIT, effects) };
}

/** The logs after a frame message; the same logs when the message adds nothing. */
export function logsAfterMessage(logs: PreviewLogs, message: PreviewMessage, effects?: LogEffects): PreviewLogs {
  const { payload } = message;
  if (message.type === 'console') {
    const level: PreviewLogLevel = payload.level === 'error' || payload.level === 'warn' ? payload.level : 'log';
    const args = Array.isArray(payload.args) ? payload.args.map(text) : [];
    return {
      ...logs,
      console: addLogEntry(logs.console, { level, message: args.join(' ') }, CONSOLE_ENTRY_LIMIT, effects),
    };
  }
  if (message.type === 'runtime-error' || message.type === 'runtime-timeout') {
    const detail = text(payload.detail) || text(payload.stack);
    return addError(logs, text(payload.message) || 'Runtime error', detail || undefined, effects);
  }
  return logs;
}
