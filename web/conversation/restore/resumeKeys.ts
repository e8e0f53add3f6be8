// Which restored chats get their interrupted reply requested again, and the
// key that makes each such resume happen once.
import { normalizeSearch } from '../chats/chatOrder';
import type { StorageLike } from '../chats/effects';
import type { Chat } from '../chats/types';
import { parseTime } from './historyRecords';
import { AWAITING_WINDOW_MS } from './restoreInput';

export const RESUMED_KEYS_KEY = 'pelko:restore-resumed:v1';
const RESUMED_KEYS_LIMIT = 200;

export function resumeKeyOf(chat: Chat): string | null {
  const last = chat.messages[chat.messages.length - 1];
  if (!last || last.role !== 'user') return null;
  const parts = [chat.backendConversationId != null ? `conversation:${chat.backendConversationId}` : `thread:${chat.chatId}`];
  if (last.backendRequestId) parts.push(`request:${last.backendRequestId}`);
  if (last.backendMessageId != null) parts.push(`message:${last.backendMessageId}`);
  if (last.backendSendTime) parts.push(`sent:${last.backendSendTime}`);
  parts.push(`text:${normalizeSearch(last.text).slice(0, 120)}`);
  return parts.join('|');
}

/** Restored chats whose reply a restart cut off, with their resume keys. */
export function chatsToResume(chats: readonly Chat[], now: number): Array<{ chatId: string; key: string }> {
  const due: Array<{ chatId: string; key: string }> = [];
  for (const chat of chats) {
    if (!chat.id.startsWith('history:') || chat.status !== 'pending') continue;
    if (chat.targetType === 'auth' || chat.targetType === 'all' || chat.targetType === 'support') continue;
    const last = chat.messages[chat.messages.length - 1];
    if (!last || last.role !== 'user') continue;
    const sent = parseTime(last.backendSendTime);
    if (sent !== null && now - sent > AWAITING_WINDOW_MS) continue;
    const key = resumeKeyOf(chat);
    if (key) due.push({ chatId: chat.id, key });
  }
  return due;
}

/** Keys already resumed in this browser session, so a page reload does not ask twice. */
export function createResumedKeyLog(storage: StorageLike | null) {
  const memory = new Set<string>();
  const read = (): string[] => {
    try {
      const value = JSON.parse(storage?.getItem(RESUMED_KEYS_KEY) ?? '[]');
      return Array.isArray(value) ? value.filter((k): k is string => typeof k === 'string') : [];
    } catch {
      return [];
    }
  };
  return {
    has: (key: string) => memory.has(key) || read().includes(key),
    add(key: string) {
      memory.add(key);
      const keys = [...read().filter((k) => k !== key), key].slice(-RESUMED_KEYS_LIMIT);
      try {
        storage?.setItem(RESUMED_KEYS_KEY, JSON.stringify(keys));
      } catch {
        // The in-memory set still holds for this page life.
      }
    },
  };
}
