// The completion request every agent call uses, and how an answer is read back.
import { isImageAttachment } from '../chats/attachments';
import { creditsOf, isInterruptedAnswer, type Attachment, type ChatMessage } from '../chats/types';
import { isFailedAnswer } from './failures';

export const COMPLETION_MODEL = 'tarnix-chat';

export type ContentPart =
  | { type: 'text'; text: string }
  | { type: 'image_url'; image_url: Attachment }
  | { type: 'file_url'; file_url: Attachment };

export interface CompletionMessage {
  role: 'user' | 'assistant' | 'system';
  content: string | ContentPart[];
}

export interface CompletionBody {
  model: string;
  messages: CompletionMessage[];
  /** The answer comes as server-sent events, as it is written. */
  stream: boolean;
  user: string;
}

export function userContent(text: string, attachments: readonly Attachment[] | null | undefined): string | ContentPart[] {
  const trimmed = text.trim();
  if (!attachments?.length) return trimmed;
  const parts: ContentPart[] = trimmed ? [{ type: 'text', text: trimmed }] : [];
  for (const attachment of attachments) {
    parts.push(
      isImageAttachment(attachment)
        ? { type: 'image_url', image_url: attachment }
        : { type: 'file_url', file_url: attachment },
    );
  }
  return parts;
}

export function contentOf(message: Pick<ChatMessage, 'role' | 'text' | 'attachments'>): CompletionMessage {
  return message.role === 'assistant'
    ? { role: 'assistant', content: message.text }
    : { role: 'user', content: userContent(message.text, message.attachments) };
}

/**
 * The chat as the model reads it. Answers still awaited, the answers that
 * failures left and answers that broke off are not the agent's words, so they
 * are not sent.
 */
export function conversationContent(messages: readonly ChatMessage[]): CompletionMessage[] {
  return messages
    .filter((message) => message.status !== 'pending' && !isFailedAnswer(message) && !isInterruptedAnswer(message))
    .map(contentOf);
}

export function completionBody(threadKey: string, messages: CompletionMessage[]): CompletionBody {
  return { model: COMPLETION_MODEL, messages, stream: false, user: `thread:${threadKey}` };
}

export interface CompletionAnswer {
  text: string;
  creditsCharged: number | null;
  selectedAgentId: number | null;
  selectedOrganizationId: number | null;
  selectedAgentName: string | null;
  /** What the user should know about how the question was read (an image the model could not see). */
  notices: string[];
}

const finiteOrNull = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) ? value : null);

export function readCompletion(response: unknown): CompletionAnswer {
  const record = (response && typeof response === 'object' ? response : {}) as Record<string, unknown>;
  let text = '';
  if (Array.isArray(record.choices)) {
    for (const choice of record.choices) {
      const content = (choice as { message?: { content?: unknown } } | null)?.message?.content;
      if (typeof content === 'string' && content !== '') {
        text = content.trim();
        break;
      }
    }
  }
  return {
    text,
    creditsCharged: creditsOf(record.creditsCharged) ?? creditsOf(record.credits_charged),
    selectedAgentId: finiteOrNull(record.selectedAgentId),
    selectedOrganizationId: finiteOrNull(record.selectedOrganizationId),
    selectedAgentName:
      typeof record.selectedAgentName === 'string' && record.selectedAgentName ? record.selectedAgentName : null,
    notices: Array.isArray(record.notices) ? record.notices.filter((n): n is string => typeof n === 'string' && n.trim() !== '') : [],
  };
}
