// Binding a chat to a conversation of the account service's message store, and
// storing the messages that no completion call records by itself. The caches
// hold the requests themselves, so concurrent flows share one contact and one
// conversation per thread.
import { usableAttachments } from '../chats/attachments';
import { contactExternalId } from '../chats/chatFormats';
import type { Logger } from '../chats/effects';
import { stableRequestId } from '../chats/stableRequestId';
import type { Attachment, Chat, MessageRole } from '../chats/types';
import type { ConversationApi, StoredMessage } from './conversationApi';

export interface SignedInUser {
  id: string | number;
  displayName?: string | null;
  email?: string | null;
}

export interface ThreadBinding {
  conversationId: number;
  groupId: number | null;
  contactId: number;
}

export interface StoreOptions {
  requestId?: string | null;
  sourceUrl?: string | null;
  attachments?: readonly Attachment[] | null;
}

export interface ChatBridge {
  bindThread(chatTitle: string, organizationId: number | null, threadKey: string): Promise<ThreadBinding>;
  storeMessage(
    chatTitle: string,
    organizationId: number | null,
    threadKey: string,
    role: MessageRole,
    text: string,
    agentId: number | null,
    options?: StoreOptions,
  ): Promise<StoredMessage | null>;
  /** Forgets every binding (the history restore rebuilds them). */
  clearCaches(): void;
}

const numberOrNull = (value: unknown) => {
  const n = typeof value === 'string' && value.trim() !== '' ? Number(value) : value;
  return typeof n === 'number' && Number.isFinite(n) ? n : null;
};

export const userIdText = (user: SignedInUser | null) => (user ? String(user.id ?? '').trim() : '');

function sharedRequest<T>(cache: Map<string, Promise<T>>, key: string, start: () => Promise<T>): Promise<T> {
  const cached = cache.get(key);
  if (cached) return cached;
  const request = start();
  cache.set(key, request);
  // A failed request is forgotten so the next caller tries again.
  request.catch(() => {
    if (cache.get(key) === request) cache.delete(key);
  });
  return request;
}

export function readStoredMessage(value: unknown): StoredMessage {
  const record = (value && typeof value === 'object' ? value : {}) as Record<string, unknown>;
  const attachments = usableAttachments(record.attachments);
  return {
    id: numberOrNull(record.id),
    conversationId: numberOrNull(record.conversationId),
    senderId: numberOrNull(record.senderId),
    sendTime: typeof record.sendTime === 'string' ? record.sendTime : null,
    sourceUrl: typeof record.sourceUrl === 'string' ? record.sourceUrl : null,
    attachments: attachments.length ? attachments : null,
  };
}

export function createChatBridge(options: {
  api: ConversationApi;
  currentUser: () => SignedInUser | null;
  now: () => number;
  log: Logger;
}): ChatBridge {
  const contacts = new Map<string, Promise<number>>();
  const conversations = new Map<string, Promise<{ conversationId: number; groupId: number | null }>>();

  const bindThread: ChatBridge['bindThread'] = async (chatTitle, organizationId, threadKey) => {
    const user = options.currentUser();
    if (!user) throw new Error('Missing auth session for chat-message bridge.');
    const userId = userIdText(user);
    if (!userId) throw new Error('Missing admin user id for chat-message bridge.');
    const key = `${organizationId}:${userId || 'anonymous'}:${threadKey}`;
    const contactId = await sharedRequest(contacts, key, async () => {
      const contact = await options.api.createContact({
        externalId: contactExternalId(userId, threadKey),
        name: user.displayName || user.email || 'Pelko',
        email: user.email ?? null,
        organizationId,
      });
      const id = numberOrNull(contact?.id);
      if (id === null) throw new Error('The chat-message contact has no id.');
      return id;
    });
    const conversation = await sharedRequest(conversations, key, async () => {
      const created = await options.api.createConversation({ name: chatTitle, contactId, courseId: null });
      const conversationId = numberOrNull(created?.id);
      if (conversationId === null) throw new Error('The chat-message conversation has no id.');
      return { conversationId, groupId: numberOrNull(created?.groupId) };
    });
    return { ...conversation, contactId };
  };

  return {
    bindThread,
    async storeMessage(chatTitle, organizationId, threadKey, role, text, agentId, storeOptions = {}) {
      try {
        const binding = await bindThread(chatTitle, organizationId, threadKey);
        const attachments = usableAttachments(storeOptions.attachments);
        const requestId =
          storeOptions.requestId ||
          stableRequestId('manual', userIdText(options.currentUser()), threadKey, role, agentId ?? '', text);
        const stored = await options.api.storeMessage(binding.conversationId, {
          sendTime: new Date(options.now()).toISOString(),
          text,
          senderId: role === 'user' ? binding.contactId : null,
          requestId,
          agentId: role === 'assistant' ? agentId : null,
          sourceUrl: storeOptions.sourceUrl ?? null,
          attachments: attachments.length ? attachments : null,
        });
        const read = readStoredMessage(stored);
        return { ...read, conversationId: read.conversationId ?? binding.conversationId };
      } catch (error) {
        options.log('[CommandInput] Failed to persist message to chat-message:', error);
        return null;
      }
    },
    clearCaches() {
      contacts.clear();
      conversations.clear();
    },
  };
}

/** Copies the stored ids into the chat's message with that role and request id. */
export function adoptStored(chat: Chat, requestId: string, role: MessageRole, stored: StoredMessage): Chat {
  const index = chat.messages.findIndex((m) => m.role === role && m.backendRequestId === requestId);
  if (index < 0) return chat;
  const messages = chat.messages.slice();
  const message = messages[index];
  messages[index] = {
    ...message,
    backendConversationId: stored.conversationId,
    backendMessageId: stored.id,
    backendSenderId: stored.senderId,
    backendSendTime: stored.sendTime,
    sourceUrl: stored.sourceUrl,
    ...(stored.attachments?.length ? { attachments: stored.attachments } : {}),
  };
  return {
    ...chat,
    messages,
    backendConversationId: stored.conversationId ?? chat.backendConversationId,
  };
}
