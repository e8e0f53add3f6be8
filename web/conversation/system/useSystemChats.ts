import { useCallback, useMemo, useSyncExternalStore } from 'react';
import type { ChatStore } from '../chats/chatStore';
import type { Chat, ChatMessage } from '../chats/types';
import { openSystemChat, randomToken, timeStamp, type SystemChatEnvironment } from './openSystemChat';
import type { SystemFlowContext, SystemFlowRegistry } from './systemFlows';

export interface SystemChatsControl {
  open(kind: string, query: string): string | null;
  /** Appends an assistant message to a chat. */
  addAnswer(chatId: string, text: string): void;
  /** Appends the user's text and the reply. */
  reply(chatId: string, userText: string, answer: string): void;
  chat(id: string | null): Chat | undefined;
}

const assistantMessage = (text: string, now: Date): ChatMessage => ({
  role: 'assistant',
  text,
  timestamp: timeStamp(now),
  kind: 'text',
  backendAgentName: 'Pelko',
});

/** Opening and answering scripted chats over the page's chat list. */
export function useSystemChats(
  store: ChatStore,
  registry: SystemFlowRegistry,
  context: () => SystemFlowContext,
): SystemChatsControl {
  useSyncExternalStore(store.subscribe, store.getChats);
  const env = useMemo<SystemChatEnvironment>(
    () => ({ now: Date.now, newId: () => randomToken(), stamp: () => timeStamp(new Date()), context }),
    [context],
  );
  const open = useCallback((kind: string, query: string) => openSystemChat(store, registry, kind, query, env), [store, registry, env]);
  const addAnswer = useCallback(
    (chatId: string, text: string) => {
      const now = new Date();
      store.updateChat(chatId, (chat) => ({
        ...chat,
        updatedAt: now.getTime(),
        messages: [...chat.messages, assistantMessage(text, now)],
      }));
    },
    [store],
  );
  const reply = useCallback(
    (chatId: string, userText: string, answer: string) => {
      const now = new Date();
      store.updateChat(chatId, (chat) => ({
        ...chat,
        updatedAt: now.getTime(),
        status: 'ready',
        messages: [
          ...chat.messages,
          { role: 'user', text: userText, timestamp: timeStamp(now) },
          assistantMessage(answer, now),
        ],
      }));
    },
    [store],
  );
  return { open, addAnswer, reply, chat: (id) => (id ? store.getChat(id) : undefined) };
}
