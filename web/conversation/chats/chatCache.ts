// The local copy of the chat list, one per account. The list shows at start
// until the history restore replaces it.
//
// Each chat is stored under a key of its own and the account's key holds the
// order of their ids, so a change rewrites only the chats that changed. Older
// builds stored the whole list under the account's key; that form is still read.
import { usableAttachments } from './attachments';
import type { StorageLike } from './effects';
import { PSEUDO_TARGETS, type Chat, type ChatModel } from './types';

/** Shared by every account in older builds; read once as the signed-in user's cache. */
export const LEGACY_CHAT_CACHE_KEY = 'pelko:pelko:command-input:chats:v1';

/** The per-account key; none for a guest, whose chats are never kept. */
export function chatCacheKey(userId: string): string | null {
  const id = userId.trim();
  return id ? `${LEGACY_CHAT_CACHE_KEY}:${id}` : null;
}

/** Where one chat of an account is kept; the pair keeps any two ids apart. */
export function cachedChatKey(userId: string, chatId: string): string {
  return `pelko:pelko:command-input:chat:v2:${JSON.stringify([userId.trim(), chatId])}`;
}

/** The account key's value in the per-chat form: the stored chats, in list order. */
export interface ChatCacheIndex {
  v: 2;
  chats: string[];
}

export function readIndex(value: unknown): ChatCacheIndex | null {
  if (!value || typeof value !== 'object' || Array.isArray(value)) return null;
  const index = value as ChatCacheIndex;
  if (index.v !== 2 || !Array.isArray(index.chats)) return null;
  return { v: 2, chats: index.chats.filter((id): id is string => typeof id === 'string') };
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

/** A stored chat made usable again, or null for an entry that is not one. */
function revive(entry: unknown): Chat | null {
  if (!entry || typeof entry !== 'object' || typeof (entry as Chat).id !== 'string') return null;
  const chat = entry as Chat;
  chat.model = normalizeModel(chat.model);
  if (!Array.isArray(chat.messages)) chat.messages = [];
  for (const message of chat.messages) {
    if (message && message.attachments) message.attachments = usableAttachments(message.attachments);
  }
  if (typeof chat.chatId !== 'string') chat.chatId = chat.id;
  if (typeof chat.unreadCount !== 'number' || !(chat.unreadCount >= 0)) chat.unreadCount = 0;
  return chat;
}

function parse(text: string | null): unknown {
  if (!text) return null;
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
}

/** Reads a whole list as older builds stored it; anything unreadable yields an empty list, a bad entry is skipped. */
export function parseCachedChats(text: string | null): Chat[] {
  return reviveList(parse(text));
}

function reviveList(parsed: unknown): Chat[] {
  if (!Array.isArray(parsed)) return [];
  return parsed.map(revive).filter((chat): chat is Chat => chat !== null);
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
  const parsed = parse(own ?? legacy);
  const index = readIndex(parsed);
  if (!index) return reviveList(parsed);
  const chats: Chat[] = [];
  for (const chatId of index.chats) {
    const chat = revive(parse(read(storage, cachedChatKey(userId, chatId))));
    if (chat && chat.id === chatId) chats.push(chat);
  }
  return chats;
}


/**
 * The ids of the chats an account has stored in the per-chat form, before a
 * write. A whole list stored by an older build is removed: the write that
 * follows stores the list anew, and would not fit beside it.
 */
export function takeStoredChatIds(storage: StorageLike, userId: string): string[] {
  const key = chatCacheKey(userId);
  if (!key) return [];
  const text = read(storage, key);
  if (text === null) return [];
  const index = readIndex(parse(text));
  if (index) return index.chats;
  try {
    storage.removeItem(key);
  } catch {
    // Overwritten by the index at the end of the write.
  }
  return [];
}
