// The conversation history and message credits as the account service sends
// them, read defensively: a malformed entry is dropped, never fatal.
import { usableAttachments } from '../chats/attachments';
import { creditsOf, type Attachment } from '../chats/types';

export interface HistoryMessage {
  id: number | null;
  text: string;
  sendTime: string | null;
  senderId: number | null;
  requestId: string | null;
  agentId: number | null;
  conversationId: number | null;
  creditsCharged: number | null;
  sourceUrl: string | null;
  attachments: Attachment[];
}

export interface HistoryConversation {
  conversationId: number;
  conversationName: string;
  contactExternalId: string | null;
  contactId: number | null;
  groupId: number | null;
  organizationId: number | null;
  lastMessageAt: string | null;
  lastReadAt: string | null;
  unreadCount: number;
  messages: HistoryMessage[];
}

/** "<conversationId>:<requestId>" → credits; only positive values. */
export type CreditsMap = Record<string, number>;

const numberOrNull = (value: unknown): number | null => {
  const n = typeof value === 'string' && value.trim() !== '' ? Number(value) : value;
  return typeof n === 'number' && Number.isFinite(n) ? n : null;
};
const textOrNull = (value: unknown) => (typeof value === 'string' && value !== '' ? value : null);
const recordOf = (value: unknown) =>
  (value && typeof value === 'object' && !Array.isArray(value) ? value : null) as Record<string, unknown> | null;

function readMessage(value: unknown): HistoryMessage | null {
  const record = recordOf(value);
  if (!record) return null;
  return {
    id: numberOrNull(record.id),
    text: typeof record.text === 'string' ? record.text : '',
    sendTime: textOrNull(record.sendTime),
    senderId: numberOrNull(record.senderId),
    requestId: textOrNull(record.requestId),
    agentId: numberOrNull(record.agentId),
    conversationId: numberOrNull(record.conversationId),
    creditsCharged: creditsOf(record.creditsCharged),
    sourceUrl: textOrNull(record.sourceUrl),
    attachments: usableAttachments(record.attachments),
  };
}

function readConversation(value: unknown): HistoryConversation | null {
  const record = recordOf(value);
  const conversationId = numberOrNull(record?.conversationId);
  if (!record || conversationId === null) return null;
  const messages = Array.isArray(record.messages) ? record.messages : [];
  return {
    conversationId,
    conversationName: typeof record.conversationName === 'string' ? record.conversationName : '',
    contactExternalId: textOrNull(record.contactExternalId),
    contactId: numberOrNull(record.contactId),
    groupId: numberOrNull(record.groupId),
    organizationId: numberOrNull(record.organizationId),
    lastMessageAt: textOrNull(record.lastMessageAt),
    lastReadAt: textOrNull(record.lastReadAt),
    unreadCount: Math.max(0, numberOrNull(record.unreadCount) ?? 0),
    messages: messages.map(readMessage).filter((m): m is HistoryMessage => m !== null),
  };
}

/** A history page: a list, or an object holding it under `content`/`items`/`conversations`. */
export function readHistoryPage(value: unknown): HistoryConversation[] {
  const record = recordOf(value);
  const list = Array.isArray(value)
    ? value
    : [record?.content, record?.items, record?.conversations].find(Array.isArray) ?? null;
  if (!Array.isArray(list)) throw new Error('The conversation history has an unexpected form.');
  return list.map(readConversation).filter((c): c is HistoryConversation => c !== null);
}

export function creditsKey(conversationId: number | string, requestId: string): string {
  return `${conversationId}:${requestId}`;
}

export function readCreditsList(value: unknown): CreditsMap {
  const map: CreditsMap = {};
  if (!Array.isArray(value)) return map;
  for (const entry of value) {
    const record = recordOf(entry);
    const conversationId = numberOrNull(record?.conversationId);
    const requestId = textOrNull(record?.requestId);
    const credits = creditsOf(record?.creditsCharged);
    if (conversationId !== null && requestId && credits !== null) map[creditsKey(conversationId, requestId)] = credits;
  }
  return map;
}

/** The distinct positive conversation ids, in first-seen order. */
export function creditConversationIds(conversations: readonly HistoryConversation[]): number[] {
  const ids: number[] = [];
  for (const { conversationId } of conversations) {
    if (conversationId > 0 && !ids.includes(conversationId)) ids.push(conversationId);
  }
  return ids;
}

export function parseTime(value: string | null | undefined): number | null {
  if (!value) return null;
  const ms = Date.parse(value);
  return Number.isFinite(ms) ? ms : null;
}
