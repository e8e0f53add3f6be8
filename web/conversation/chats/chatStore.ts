// The page's one chat list. Every change replaces whole records (copy, change,
// put back) so views and pending answers never see a half-changed chat.
import type { Chat } from './types';

export type ChatChange = (chat: Chat) => Chat;

export interface ChatStore {
  getChats(): readonly Chat[];
  getChat(id: string): Chat | undefined;
  subscribe(listener: () => void): () => void;
  /** Replaces the whole list (cache load, history restore). */
  setChats(chats: readonly Chat[]): void;
  /** Applies the change to the chat as it is now; unknown ids change nothing. */
  updateChat(id: string, change: ChatChange): void;
  appendChat(chat: Chat): void;
  removeChats(predicate: (chat: Chat) => boolean): Chat[];
}

export function createChatStore(initial: readonly Chat[] = []): ChatStore {
  let chats: readonly Chat[] = initial;
  const listeners = new Set<() => void>();
  const put = (next: readonly Chat[]) => {
    if (next === chats) return;
    chats = next;
    for (const listener of [...listeners]) listener();
  };
  return {
    getChats: () => chats,
    getChat: (id) => chats.find((chat) => chat.id === id),
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    setChats: (next) => put(next),
    updateChat(id, change) {
      const index = chats.findIndex((chat) => chat.id === id);
      if (index < 0) return;
      const before = chats[index];
      const after = change(before);
      if (after === before) return;
      const next = chats.slice();
      next[index] = after;
      put(next);
    },
    appendChat: (chat) => put([...chats, chat]),
    removeChats(predicate) {
      const removed = chats.filter(predicate);
      if (removed.length) put(chats.filter((chat) => !predicate(chat)));
      return removed;
    },
  };
}

/** Stamps a change and moves the unread count by `unreadDelta` (never below 0). */
export function touch(chat: Chat, unreadDelta: number, now: number): Chat {
  return { ...chat, updatedAt: now, unreadCount: Math.max(0, (chat.unreadCount || 0) + unreadDelta) };
}
