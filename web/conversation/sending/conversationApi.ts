// The account service endpoints the conversation engine calls.
import type { Attachment } from '../chats/types';
import type { CompletionBody } from './completion';

export interface StoredMessage {
  id: number | null;
  conversationId: number | null;
  senderId: number | null;
  sendTime: string | null;
  sourceUrl: string | null;
  attachments: Attachment[] | null;
}

export interface StoreMessageBody {
  sendTime: string;
  text: string;
  senderId: number | null;
  requestId: string;
  agentId: number | null;
  sourceUrl: string | null;
  attachments: Attachment[] | null;
}

export interface ContactBody {
  externalId: string;
  name: string;
  email: string | null;
  organizationId: number | null;
}

export interface ConversationApi {
  completions(
    organizationId: number,
    agentId: number,
    body: CompletionBody,
    requestId: string | null,
    signal?: AbortSignal,
    onText?: OnText,
  ): Promise<unknown>;
  autoCompletions(
    organizationId: number,
    body: CompletionBody,
    requestId: string | null,
    signal?: AbortSignal,
    onText?: OnText,
  ): Promise<unknown>;
  createContact(body: ContactBody): Promise<{ id?: unknown } | null>;
  createConversation(body: { name: string; contactId: number; courseId: null }): Promise<{ id?: unknown; groupId?: unknown } | null>;
  storeMessage(conversationId: number, body: StoreMessageBody): Promise<unknown>;
  markRead(conversationId: number, groupId: number): Promise<unknown>;
  hideConversation(conversationId: number, groupId: number): Promise<unknown>;
  putSettings(organizationId: number, fields: Record<string, unknown>): Promise<unknown>;
}

/** Takes the answer's whole text so far while it streams. */
export type OnText = (text: string) => void;

type RequestStream = (
  address: string,
  request: { method?: string; headers?: HeadersInit; body?: string | null; signal?: AbortSignal },
  onText: OnText,
) => Promise<unknown>;

type RequestJson = (
  address: string,
  request?: { method?: string; headers?: HeadersInit; body?: string | null; signal?: AbortSignal },
) => Promise<unknown>;

/** The endpoints over the account service client. */
export function createConversationApi(options: {
  requestJson: RequestJson;
  /** Without it every answer comes whole. */
  requestStream?: RequestStream;
  productApi: string;
  chatMessageApi: string;
}): ConversationApi {
  const { requestJson, requestStream, productApi, chatMessageApi } = options;
  const request = (body: unknown, requestId?: string | null, signal?: AbortSignal) => ({
    method: 'POST',
    headers: requestId ? { 'X-Pelko-Request-Id': requestId } : undefined,
    body: JSON.stringify(body),
    signal,
  });
  const post = (address: string, body: unknown, requestId?: string | null, signal?: AbortSignal) =>
    requestJson(address, request(body, requestId, signal));
  const complete = (address: string, body: CompletionBody, requestId: string | null, signal?: AbortSignal, onText?: OnText) =>
    requestStream && onText
      ? requestStream(address, request({ ...body, stream: true }, requestId, signal), onText)
      : post(address, body, requestId, signal);
  const q = encodeURIComponent;
  return {
    completions: (organizationId, agentId, body, requestId, signal, onText) =>
      complete(`${productApi}/chat/completions?organizationId=${q(organizationId)}&agentId=${q(agentId)}`, body, requestId, signal, onText),
    autoCompletions: (organizationId, body, requestId, signal, onText) =>
      complete(`${productApi}/chat/auto-completions?organizationId=${q(organizationId)}`, body, requestId, signal, onText),
    createContact: (body) => post(`${chatMessageApi}/contact`, body) as Promise<{ id?: unknown } | null>,
    createConversation: (body) =>
      post(`${chatMessageApi}/conversation`, body) as Promise<{ id?: unknown; groupId?: unknown } | null>,
    storeMessage: (conversationId, body) =>
      requestJson(`${chatMessageApi}/conversation/${q(conversationId)}/message`, {
        method: 'PUT',
        body: JSON.stringify(body),
      }),
    markRead: (conversationId, groupId) =>
      requestJson(`${chatMessageApi}/conversation/${q(conversationId)}/group/${q(groupId)}/read`, { method: 'PUT' }),
    hideConversation: (conversationId, groupId) =>
      requestJson(`${chatMessageApi}/conversation/${q(conversationId)}/group/${q(groupId)}`, { method: 'DELETE' }),
    putSettings: (organizationId, fields) =>
      requestJson(`${productApi}/settings?organizationId=${q(organizationId)}`, {
        method: 'PUT',
        body: JSON.stringify(fields),
      }),
  };
}
