// The clipboard history in local storage: one key per account, and the
// strip's shown/hidden flag.
import type { Logger, StorageLike } from '../chats/effects';
import type { ClipboardItem } from './clipboardItem';
import { normalizeHistory, withoutDataPreviews } from './history';

export const HISTORY_KEY_PREFIX = 'pelko:clipboard-history:v2';
/** Written by older versions for every account alike; removed on every scope change. */
export const UNSCOPED_HISTORY_KEY = HISTORY_KEY_PREFIX;
export const STRIP_VISIBLE_KEY = 'pelko:clipboard-history-visible:v1';

export const PERSIST_FAILED = '[CommandInput] Failed to persist clipboard history:';

/** The account's key: the trimmed user id, "guest" when signed out. */
export function historyKey(userId: string | null | undefined): string {
  return `${HISTORY_KEY_PREFIX}:${String(userId ?? '').trim() || 'guest'}`;
}

/** The stored list of an account, normalized; throws when storage cannot be read. */
export function readStoredHistory(storage: StorageLike, key: string): ClipboardItem[] {
  const text = storage.getItem(key);
  return text ? normalizeHistory(JSON.parse(text)) : [];
}

export const serializeHistory = (history: readonly ClipboardItem[]) => JSON.stringify(withoutDataPreviews(history));

export interface HistoryWriter {
  /** Writes the list; when storage refuses it, as many of the newest items as fit. Returns the text written, or null. */
  write(key: string, history: readonly ClipboardItem[]): string | null;
}

/**
 * A full storage never loses the history in memory: the oldest items are left
 * out of the stored copy until it fits, and the refusal is logged once until a
 * whole list fits again.
 */
export function createHistoryWriter(storage: StorageLike, log: Logger): HistoryWriter {
  let refusing = false;
  return {
    write(key, history) {
      let firstError: unknown = null;
      for (let kept = history.length; kept >= 0; kept -= 1) {
        const text = serializeHistory(history.slice(0, kept));
        try {
          storage.setItem(key, text);
          if (kept === history.length) refusing = false;
          else if (!refusing) {
            refusing = true;
            log(PERSIST_FAILED, firstError);
          }
          return text;
        } catch (error) {
          firstError ??= error;
        }
      }
      if (!refusing) {
        refusing = true;
        log(PERSIST_FAILED, firstError);
      }
      return null;
    },
  };
}

export function readStripVisible(storage: StorageLike | null): boolean {
  try {
    return storage?.getItem(STRIP_VISIBLE_KEY) !== 'false';
  } catch {
    return true;
  }
}

export function writeStripVisible(storage: StorageLike | null, visible: boolean): void {
  try {
    storage?.setItem(STRIP_VISIBLE_KEY, visible ? 'true' : 'false');
  } catch {
    // The flag then lasts for this page only.
  }
}
