// What follows an answer landing in a chat: its read marker, the chime, the
// unread count and the reading aloud.
import { touch } from '../../chats/chatStore';
import type { AnswerDeps } from './answerDeps';

export const MARK_READ_FAILED = '[CommandInput] Failed to mark chat-message conversation read:';

/** Marks a bound chat read here and on the service; a service failure is only logged. */
export function markRead(deps: AnswerDeps, chatId: string, failureLine: string = MARK_READ_FAILED): void {
  const chat = deps.store.getChat(chatId);
  if (!chat || chat.backendConversationId == null) return;
  deps.markReadLocally(chat.backendConversationId);
  if (chat.unreadCount) deps.store.updateChat(chatId, (c) => ({ ...c, unreadCount: 0 }));
  if (chat.backendGroupId == null) return;
  deps.api.markRead(chat.backendConversationId, chat.backendGroupId).catch((error) => deps.log(failureLine, error));
}

export interface Arrival {
  /** What is read aloud. */
  text: string;
  /** Answers counted as unread unless the chat is the open visible one. */
  count?: number;
  /** When set, an open visible chat is marked read; the line logs a failed mark. */
  readFailure?: string | null;
}

export function answerArrived(deps: AnswerDeps, chatId: string, arrival: Arrival): void {
  if (!deps.store.getChat(chatId)) return;
  const visible = deps.view.isOpenVisible(chatId);
  if (arrival.readFailure && visible) markRead(deps, chatId, arrival.readFailure);
  const config = deps.config();
  if (!config.isMuted) deps.chime.play();
  deps.store.updateChat(chatId, (c) => touch(c, visible ? 0 : (arrival.count ?? 1), deps.now()));
  if (config.makingListenable && !config.isMuted) deps.reader.readAloud(arrival.text);
}

/** A failure answer counts as unread like any answer, without chime or reading. */
export function failureArrived(deps: AnswerDeps, chatId: string): void {
  if (!deps.store.getChat(chatId)) return;
  deps.store.updateChat(chatId, (c) => touch(c, deps.view.isOpenVisible(chatId) ? 0 : 1, deps.now()));
}
