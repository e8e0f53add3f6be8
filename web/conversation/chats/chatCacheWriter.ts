// Writes the chat list to local storage shortly after every change. Only the
// chats whose record changed since the last write are stored again (updates
// replace whole records, so identity tells), and a long write is cut into
// slices so that no slice holds the page for long.
import { cachedChatKey, chatCacheKey, takeStoredChatIds, type ChatCacheIndex } from './chatCache';
import { debounce, type Logger, type StorageLike, type Timers } from './effects';
import type { Chat } from './types';

export const CHAT_CACHE_DELAY_MS = 300;
/** How long one slice of a write may run before it yields to the page. */
export const CHAT_CACHE_SLICE_MS = 8;

export interface CacheWriteResult {
  kept: number;
  total: number;
}

export interface ChatCacheWriter {
  /** (Re)starts the 300 ms wait before the list is written. */
  schedule(userId: string, chats: readonly Chat[]): void;
  /** Writes a scheduled or half-written list now, in one go (for example when the page hides). */
  flush(): void;
  cancel(): void;
}

export interface ChatCacheWriterOptions {
  storage: StorageLike;
  timers: Timers;
  log: Logger;
  delayMs?: number;
  sliceMs?: number;
  now?: () => number;
  /** Told when a whole list has been written. */
  onWritten?: (result: CacheWriteResult) => void;
}

const recency = (chat: Chat) => Math.max(Number(chat.updatedAt) || 0, Number(chat.createdAt) || 0);

/** One list being written: newest chats first, so a full storage keeps the newest whole. */
interface Pass {
  userId: string;
  chats: readonly Chat[];
  byRecency: Chat[];
  next: number;
  done: Set<string>;
  /** Past this point storage was full with nothing left to give up. */
  full: boolean;
}

export function createChatCacheWriter(options: ChatCacheWriterOptions): ChatCacheWriter {
  const { storage, timers, log } = options;
  const sliceMs = options.sliceMs ?? CHAT_CACHE_SLICE_MS;
  const now = options.now ?? (() => performance.now());

  // What storage holds for `storedUser`: chat id -> the record written (null:
  // written by an earlier page, record unknown).
  let storedUser: string | null = null;
  let stored = new Map<string, Chat | null>();
  let latest: { userId: string; chats: readonly Chat[] } | null = null;
  let pass: Pass | null = null;
  let resume: unknown = null;
  let reported = '';

  const forget = (chatId: string) => {
    try {
      storage.removeItem(cachedChatKey(storedUser ?? '', chatId));
    } catch {
      // Storage unusable: the index no longer names it either way.
    }
    stored.delete(chatId);
  };

  const trySet = (key: string, text: string) => {
    try {
      storage.setItem(key, text);
      return true;
    } catch {
      return false;
    }
  };

  /** Gives up the oldest stored chat not yet seen by this pass; false when none is left. */
  const makeRoom = (current: Pass) => {
    let oldest: string | null = null;
    let oldestAt = Infinity;
    const listed = new Map(current.chats.map((chat) => [chat.id, chat]));
    for (const chatId of stored.keys()) {
      if (current.done.has(chatId)) continue;
      const chat = listed.get(chatId);
      const at = chat ? recency(chat) : -Infinity;
      if (at < oldestAt) {
        oldestAt = at;
        oldest = chatId;
      }
    }
    if (oldest === null) return false;
    forget(oldest);
    return true;
  };

  const begin = (userId: string, chats: readonly Chat[]): Pass => {
    if (storedUser !== userId) {
      storedUser = userId;
      stored = new Map(takeStoredChatIds(storage, userId).map((chatId) => [chatId, null]));
    }
    const byRecency = [...chats].sort((a, b) => recency(b) - recency(a));
    return { userId, chats, byRecency, next: 0, done: new Set(), full: false };
  };

  /** Writes chats until the slice is used up; true when the pass is complete. */
  const advance = (current: Pass, sliced: boolean) => {
    const started = now();
    while (current.next < current.byRecency.length) {
      if (sliced && now() - started >= sliceMs) return false;
      const chat = current.byRecency[current.next];
      current.next += 1;
      if (current.full) {
        if (stored.has(chat.id)) forget(chat.id);
        continue;
      }
      if (stored.get(chat.id) !== chat) {
        const key = cachedChatKey(current.userId, chat.id);
        const text = JSON.stringify(chat);
        while (!trySet(key, text)) {
          if (!makeRoom(current)) {
            current.full = true;
            break;
          }
        }
        if (current.full) {
          if (stored.has(chat.id)) forget(chat.id);
          continue;
        }
        stored.set(chat.id, chat);
      }
      current.done.add(chat.id);
    }
    return true;
  };

  const finish = (current: Pass) => {
    for (const chatId of [...stored.keys()]) if (!current.done.has(chatId)) forget(chatId);
    const key = chatCacheKey(current.userId);
    if (!key) return;
    const kept = current.chats.filter((chat) => current.done.has(chat.id));
    const index = (): ChatCacheIndex => ({ v: 2, chats: kept.map((chat) => chat.id) });
    // The index is small; if even it does not fit, drop the oldest kept chats.
    while (!trySet(key, JSON.stringify(index())) && kept.length) {
      const oldest = kept.reduce((a, b) => (recency(b) < recency(a) ? b : a));
      kept.splice(kept.indexOf(oldest), 1);
      current.done.delete(oldest.id);
      forget(oldest.id);
    }
    const result = { kept: kept.length, total: current.chats.length };
    const report = result.kept < result.total ? `${result.kept}/${result.total}` : '';
    if (report && report !== reported) {
      log(`[CommandInput] Chat cache does not fit in local storage; kept the newest ${result.kept} of ${result.total} chats.`);
    }
    reported = report;
    options.onWritten?.(result);
  };

  const stopSlices = () => {
    if (resume !== null) timers.clearTimeout(resume);
    resume = null;
  };

  const step = () => {
    resume = null;
    if (!pass) return;
    if (advance(pass, true)) {
      const complete = pass;
      pass = null;
      finish(complete);
    } else {
      resume = timers.setTimeout(step, 0);
    }
  };

  const start = (sliced: boolean) => {
    if (!latest) return;
    const { userId, chats } = latest;
    latest = null;
    stopSlices();
    pass = null;
    // A guest's chats are never kept.
    if (!chatCacheKey(userId)) {
      options.onWritten?.({ kept: 0, total: chats.length });
      return;
    }
    // A newer list replaces a half-written one; what was written stays known.
    pass = begin(userId, chats);
    if (sliced) step();
    else {
      advance(pass, false);
      const complete = pass;
      pass = null;
      finish(complete);
    }
  };

  const timer = debounce(timers, options.delayMs ?? CHAT_CACHE_DELAY_MS, () => start(true));

  const flush = () => {
    timer.cancel();
    if (!latest && pass) latest = { userId: pass.userId, chats: pass.chats };
    start(false);
  };

  return {
    schedule(userId, chats) {
      // Another account's pending list is written before it is replaced.
      if ((latest && latest.userId !== userId) || (pass && pass.userId !== userId)) flush();
      latest = { userId, chats };
      timer.schedule();
    },
    flush,
    cancel() {
      timer.cancel();
      stopSlices();
      latest = null;
      pass = null;
    },
  };
}

/** Writes a list at once; for callers outside the page's store. */
export function writeChatCache(storage: StorageLike, userId: string, chats: readonly Chat[], log: Logger): CacheWriteResult {
  let result: CacheWriteResult = { kept: 0, total: chats.length };
  const writer = createChatCacheWriter({ storage, timers: noTimers, log, onWritten: (written) => (result = written) });
  writer.schedule(userId, chats);
  writer.flush();
  return result;
}

const noTimers: Timers = { setTimeout: () => null, clearTimeout: () => {} };

/** Writes the store's list to the signed-in account's cache after every change. */
export function persistChatList(
  store: { subscribe(listener: () => void): () => void; getChats(): readonly Chat[] },
  writer: ChatCacheWriter,
  userId: () => string,
): () => void {
  return store.subscribe(() => writer.schedule(userId(), store.getChats()));
}
