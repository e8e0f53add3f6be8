// The local copy of the chat list, one per account. The list shows at start
// until the history restore replaces it.
import { usableAttachments } from './attachments';
import { debounce, type Logger, type StorageLike, type Timers } from './effects';
import { PSEUDO_TARGETS, type Chat, type ChatModel } from './types';

/** Shared by every account in older builds; read once as the signed-in user's cache. */
export const LEGACY_CHAT_CACHE_KEY = 'pelko:pelko:command-input:chats:v1';
export const CHAT_CACHE_DELAY_MS = 300;

/** The per-account key; none for a guest, whose chats are never kept. */
export function chatCacheKey(userId: string): string | null {
  const id = userId.trim();
  return id ? `${LEGACY_CHAT_CACHE_KEY}:${id}` : null;
}

const REPLACED_MODELS = new Set(['all', 'manage', 'auto']);

function normalizeModel(model: unknown): ChatModel {
  if (!model || typeof model !== 'object') return PSEUDO_TARGETS.auto;
  const stored = model as ChatModel;
  if (REPLACED_MODELS.has(stored.id)) return PSEUDO_TARGETS[stored.id as 'all' | 'manage' | 'auto'];
  // Icons were components when stored; what comes back from JSON cannot be drawn.
  if ('icon' in stored && typeof stored.icon !== 'function') {
    const { icon: _dropped, ...rest } = stored;
    return rest as ChatModel;
  }
  return stored;
}

/** Reads a cached list; anything unreadable yields an empty list, a bad entry is skipped. */
export function parseCachedChats(text: string | null): Chat[] {
  if (!text) return [];
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return [];
  }
  if (!Array.isArray(parsed)) return [];
  const chats: Chat[] = [];
  for (const entry of parsed) {
    if (!entry || typeof entry !== 'object' || typeof entry.id !== 'string') continue;
    const chat = entry as Chat;
    chat.model = normalizeModel(chat.model);
    if (!Array.isArray(chat.messages)) chat.messages = [];
    for (const message of chat.messages) {
      if (message && message.attachments) message.attachments = usableAttachments(message.attachments);
    }
    if (typeof chat.chatId !== 'string') chat.chatId = chat.id;
    if (typeof chat.unreadCount !== 'number' || !(chat.unreadCount >= 0)) chat.unreadCount = 0;
    chats.push(chat);
  }
  return chats;
}

function read(storage: StorageLike, key: string): string | null {
  try {
    return storage.getItem(key);
  } catch {
    return null;
  }
}

/**
 * The cached list of this account. The shared key of older builds is taken
 * over by the first account that signs in here and then removed, so no later
 * account sees it.
 */
export function loadCachedChats(storage: StorageLike, userId: string): Chat[] {
  const key = chatCacheKey(userId);
  if (!key) return [];
  const own = read(storage, key);
  const legacy = read(storage, LEGACY_CHAT_CACHE_KEY);
  if (legacy !== null) {
    try {
      if (own === null) storage.setItem(key, legacy);
      storage.removeItem(LEGACY_CHAT_CACHE_KEY);
    } catch {
      // Kept in memory; the next cache write stores it under the account's key.
    }
  }
  return parseCachedChats(own ?? legacy);
}

export interface CacheWriteResult {
  kept: number;
  total: number;
}

/** What earlier writes learned about the quota, so later ones skip what cannot fit. */
export interface CacheWriteMemory {
  /** The shortest text storage refused since the last full write. */
  refusedLength: number;
  /** The last trimming reported, so a steady state logs once. */
  reported: string;
}

export const freshWriteMemory = (): CacheWriteMemory => ({ refusedLength: Infinity, reported: '' });

const recency = (chat: Chat) => Math.max(Number(chat.updatedAt) || 0, Number(chat.createdAt) || 0);

/**
 * Writes the list in one piece. When storage refuses it (over quota), the
 * newest chats are kept whole and the oldest dropped from the stored copy
 * only; the in-memory list is never touched.
 */
export function writeChatCache(
  storage: StorageLike,
  userId: string,
  chats: readonly Chat[],
  log: Logger,
  memory: CacheWriteMemory = freshWriteMemory(),
): CacheWriteResult {
  const key = chatCacheKey(userId);
  const total = chats.length;
  if (!key) return { kept: 0, total };
  const parts = chats.map((chat) => JSON.stringify(chat));
  const attempt = (text: string) => {
    try {
      storage.setItem(key, text);
      return true;
    } catch {
      memory.refusedLength = Math.min(memory.refusedLength, text.length);
      return false;
    }
  };

  // Newest first; the stored list keeps the in-memory order of the survivors.
  const byRecency = chats.map((_, index) => index).sort((a, b) => recency(chats[b]) - recency(chats[a]));
  const lengthOf: number[] = [2];
  for (let k = 1; k <= total; k += 1) lengthOf[k] = lengthOf[k - 1] + parts[byRecency[k - 1]].length + (k > 1 ? 1 : 0);

  if (lengthOf[total] < memory.refusedLength && attempt(`[${parts.join(',')}]`)) {
    memory.refusedLength = Infinity;
    memory.reported = '';
    return { kept: total, total };
  }
  const newest = (count: number) => {
    const keep = new Set(byRecency.slice(0, count));
    return `[${parts.filter((_, index) => keep.has(index)).join(',')}]`;
  };
  // Texts as long as one already refused cannot fit.
  let fits = 0;
  let fails = total;
  while (fails > 0 && lengthOf[fails - 1] >= memory.refusedLength) fails -= 1;
  // The longest candidate first: after the first trimming it is usually the answer.
  if (fails > 1) {
    if (attempt(newest(fails - 1))) fits = fails - 1;
    else fails -= 1;
  }
  while (fails - fits > 1) {
    const middle = Math.floor((fits + fails) / 2);
    if (attempt(newest(middle))) fits = middle;
    else fails = middle;
  }
  if (fits === 0 && !attempt('[]')) {
    try {
      // A stale copy would bring back chats deleted since; better none.
      storage.removeItem(key);
    } catch {
      // Storage unusable: nothing more to do.
    }
  }
  const report = `${fits}/${total}`;
  if (report !== memory.reported) {
    memory.reported = report;
    log(`[CommandInput] Chat cache does not fit in local storage; kept the newest ${fits} of ${total} chats.`);
  }
  return { kept: fits, total };
}

export interface ChatCacheWriter {
  /** (Re)starts the 300 ms wait before the list is written. */
  schedule(userId: string, chats: readonly Chat[]): void;
  /** Writes a scheduled list now (for example when the page hides). */
  flush(): void;
  cancel(): void;
}

export function createChatCacheWriter(options: {
  storage: StorageLike;
  timers: Timers;
  log: Logger;
  delayMs?: number;
}): ChatCacheWriter {
  let latest: { userId: string; chats: readonly Chat[] } | null = null;
  const memory = freshWriteMemory();
  const write = () => {
    if (!latest) return;
    const { userId, chats } = latest;
    latest = null;
    writeChatCache(options.storage, userId, chats, options.log, memory);
  };
  const timer = debounce(options.timers, options.delayMs ?? CHAT_CACHE_DELAY_MS, write);
  return {
    schedule(userId, chats) {
      // Another account's pending list is written before it is replaced.
      if (latest && latest.userId !== userId) write();
      latest = { userId, chats };
      timer.schedule();
    },
    flush() {
      timer.cancel();
      write();
    },
    cancel() {
      timer.cancel();
      latest = null;
    },
  };
}

/** Writes the store's list to the signed-in account's cache after every change. */
export function persistChatList(
  store: { subscribe(listener: () => void): () => void; getChats(): readonly Chat[] },
  writer: ChatCacheWriter,
  userId: () => string,
): () => void {
  return store.subscribe(() => writer.schedule(userId(), store.getChats()));
}
