// The clipboard history of the signed-in account: recorded copies, the local
// copy per account, other windows' changes and the account's copy. Every
// outside effect comes in through `env`.
import type { SettingsApi } from '../../account/settingsApi';
import { createValueStore, type ValueStore } from '../../account/valueStore';
import { debounce, type Logger, type StorageLike, type Timers } from '../chats/effects';
import type { ClipboardItem } from './clipboardItem';
import {
  copiedItem,
  mergeHistories,
  movedToFront,
  normalizeHistory,
  sameHistory,
  uploadableHistory,
  withCopy,
  withoutItem,
} from './history';
import {
  STRIP_VISIBLE_KEY,
  UNSCOPED_HISTORY_KEY,
  createHistoryWriter,
  historyKey,
  readStoredHistory,
  readStripVisible,
  serializeHistory,
  writeStripVisible,
} from './historyStorage';

export const UPLOAD_DELAY_MS = 700;
export const REFRESH_INTERVAL_MS = 15_000;

export const LOG = {
  switchFailed: '[CommandInput] Failed to switch clipboard account scope:',
  mergeFailed: '[CommandInput] Failed to merge clipboard history from storage:',
  refreshFailed: '[CommandInput] Failed to refresh account clipboard history:',
  uploadFailed: '[CommandInput] Failed to persist account clipboard history:',
} as const;

export interface ClipboardEnvironment {
  storage: StorageLike | null;
  timers: Timers;
  now(): number;
  newId(): string;
  log: Logger;
  api: Pick<SettingsApi, 'settings' | 'putSettings'>;
  /** The selected organization, else the current project; null when there is none. */
  organizationId(): number | null;
  /** The page's copy utility; it reports the copy back through `recordCopy`. */
  copy(text: string): Promise<boolean>;
}

export interface ClipboardState {
  items: readonly ClipboardItem[];
  /** Whether the strip is shown. */
  visible: boolean;
}

export interface ClipboardController {
  store: Pick<ValueStore<ClipboardState>, 'get' | 'subscribe'>;
  /** The signed-in user changed (null: a guest). */
  setUser(userId: string | null): void;
  recordCopy(text: string): void;
  /** Moves the item to the front, then copies `text` (the item's copy-back text). */
  copyItemBack(itemId: string, text: string): Promise<boolean>;
  removeItem(itemId: string): void;
  /** A local-storage change made by another window. */
  storageChanged(key: string | null, newValue: string | null): void;
  /** The account configuration was applied for the signed-in user. */
  accountConfigurationApplied(): void;
  /** The first settings record's clipboard history, from the configuration load. */
  accountListLoaded(list: unknown): void;
  /** Window focus or the page becoming visible. */
  refreshFromAccount(): Promise<void>;
  setVisible(visible: boolean): void;
  dispose(): void;
}

/** What an account scope remembers about its sync with the account service. */
interface SyncMarkers {
  firstLoadDone: boolean;
  refreshing: boolean;
  lastRefreshAt: number;
  /** The next upload replaces the account's list: an item was removed since the last upload. */
  removalPending: boolean;
}

const freshMarkers = (): SyncMarkers => ({ firstLoadDone: false, refreshing: false, lastRefreshAt: -Infinity, removalPending: false });

export function createClipboardController(env: ClipboardEnvironment): ClipboardController {
  const store = createValueStore<ClipboardState>({ items: [], visible: readStripVisible(env.storage) });
  const writer = env.storage ? createHistoryWriter(env.storage, env.log) : null;
  let userId: string | null = null;
  // Bumped on every scope change, so late answers for another account are dropped.
  let epoch = 0;
  let markers = freshMarkers();
  let lastWritten: string | null = null;
  let disposed = false;

  const items = () => store.get().items;
  const signedIn = () => userId !== null;

  const persistLocally = (list: readonly ClipboardItem[]) => {
    if (writer) lastWritten = writer.write(historyKey(userId), list);
  };

  const upload = debounce(env.timers, UPLOAD_DELAY_MS, () => void sendUpload());

  const scheduleUpload = () => {
    if (signedIn() && !disposed) upload.schedule();
  };

  const setItems = (next: readonly ClipboardItem[], options: { upload: boolean }) => {
    if (sameHistory(next, items())) return;
    store.update({ items: next });
    persistLocally(next);
    if (options.upload) scheduleUpload();
  };

  /** Folds a list from the account in; uploads when this device holds what the account lacks. */
  const foldAccountList = (list: unknown) => {
    // A removal not yet uploaded would come back with the account's copy.
    if (markers.removalPending) return;
    const merged = mergeHistories(items(), list);
    setItems(merged, { upload: false });
    if (!sameHistory(merged, normalizeHistory(list))) scheduleUpload();
  };

  async function sendUpload() {
    if (!signedIn() || !markers.firstLoadDone || disposed) return;
    const organizationId = env.organizationId();
    if (organizationId === null) return;
    const forEpoch = epoch;
    const merge = !markers.removalPending;
    markers.removalPending = false;
    try {
      const answer = await env.api.putSettings(organizationId, {
        clipboardHistory: uploadableHistory(items()),
        clipboardHistoryMerge: merge,
      });
      if (forEpoch !== epoch || disposed || !merge) return;
      const answered = (answer as { clipboardHistory?: unknown } | null)?.clipboardHistory;
      if (Array.isArray(answered)) setItems(mergeHistories(items(), answered), { upload: false });
    } catch (error) {
      if (forEpoch !== epoch) return;
      if (!merge) markers.removalPending = true;
      env.log(LOG.uploadFailed, error);
    }
  }

  const switchScope = (next: string | null) => {
    epoch += 1;
    upload.cancel();
    markers = freshMarkers();
    userId = next;
    lastWritten = null;
    let loaded: ClipboardItem[] = [];
    try {
      env.storage?.removeItem(UNSCOPED_HISTORY_KEY);
      if (next !== null && env.storage) loaded = readStoredHistory(env.storage, historyKey(next));
    } catch (error) {
      env.log(LOG.switchFailed, error);
      loaded = [];
    }
    store.update({ items: loaded });
  };

  switchScope(null);

  return {
    store,

    setUser(next) {
      const normalized = next === null ? null : String(next).trim() || null;
      if (normalized !== userId) switchScope(normalized);
    },

    recordCopy(text) {
      const item = copiedItem(text, env.now(), env.newId());
      if (item) setItems(withCopy(items(), item), { upload: true });
    },

    async copyItemBack(itemId, text) {
      setItems(movedToFront(items(), itemId), { upload: true });
      return env.copy(text);
    },

    removeItem(itemId) {
      const next = withoutItem(items(), itemId);
      if (next.length === items().length) return;
      markers.removalPending = true;
      setItems(next, { upload: true });
    },

    storageChanged(key, newValue) {
      if (key === STRIP_VISIBLE_KEY) {
        store.update({ visible: newValue !== 'false' });
        return;
      }
      if (key !== historyKey(userId) || newValue === null || newValue === lastWritten) return;
      try {
        const merged = mergeHistories(items(), JSON.parse(newValue));
        if (sameHistory(merged, items())) return;
        store.update({ items: merged });
        if (serializeHistory(merged) !== newValue) persistLocally(merged);
      } catch (error) {
        env.log(LOG.mergeFailed, error);
      }
    },

    accountConfigurationApplied() {
      if (!signedIn() || markers.firstLoadDone) return;
      markers.firstLoadDone = true;
      setItems(normalizeHistory(items()), { upload: false });
      if (items().length > 0) scheduleUpload();
    },

    accountListLoaded(list) {
      if (!signedIn()) return;
      markers.firstLoadDone = true;
      if (Array.isArray(list)) foldAccountList(list);
    },

    async refreshFromAccount() {
      if (!signedIn() || !markers.firstLoadDone || markers.refreshing) return;
      if (env.now() - markers.lastRefreshAt < REFRESH_INTERVAL_MS) return;
      const organizationId = env.organizationId();
      if (organizationId === null) return;
      const forEpoch = epoch;
      const own = markers;
      own.refreshing = true;
      own.lastRefreshAt = env.now();
      try {
        const record = await env.api.settings(organizationId);
        if (forEpoch !== epoch || disposed) return;
        const list = (record as { clipboardHistory?: unknown } | null)?.clipboardHistory;
        if (Array.isArray(list) && list.length > 0) foldAccountList(list);
      } catch (error) {
        if (forEpoch === epoch) env.log(LOG.refreshFailed, error);
      } finally {
        own.refreshing = false;
      }
    },

    setVisible(visible) {
      writeStripVisible(env.storage, visible);
      store.update({ visible });
    },

    dispose() {
      disposed = true;
      upload.cancel();
    },
  };
}
