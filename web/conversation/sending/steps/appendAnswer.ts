// Puts an answer, or the answer a failure leaves, into its chat: appended, or
// as the new version of an edit's reply. The chat's own fields (status, the
// response the card shows) are the flow's to say.
import { settleEditReply } from '../../chats/editVersions';
import type { AgentEntry, Chat, ChatMessage } from '../../chats/types';
import type { FailureAnswer } from '../failures';
import { ANSWER_SLOT } from '../liveAnswers';
import type { AnswerDeps } from './answerDeps';
import { answerArrived } from './answerArrival';
import type { Asked } from './autoAsk';

/** The reply placeholder of an edit that the answer becomes a version of. */
export interface EditTarget {
  editGroupId: string;
  versionIndex: number;
}

export interface ReplyFields {
  text: string;
  requestId: string;
  conversationId: number | null;
  agentId: number | null;
  agentName: string | null;
  creditsCharged: number | null;
}

export function replyMessage(deps: Pick<AnswerDeps, 'now' | 'formatTime'>, fields: ReplyFields): ChatMessage {
  return {
    role: 'assistant',
    text: fields.text,
    timestamp: deps.formatTime(deps.now()),
    kind: 'text',
    backendRequestId: fields.requestId,
    backendConversationId: fields.conversationId,
    backendAgentId: fields.agentId,
    backendAgentName: fields.agentName,
    creditsCharged: fields.creditsCharged,
  };
}

/** What was written of an answer that never finished, kept as an answer of its own. */
export function interruptedAnswer(
  deps: Pick<AnswerDeps, 'now' | 'formatTime'>,
  text: string,
  requestId: string | null | undefined,
  conversationId: number | null,
): ChatMessage | null {
  if (!text.trim()) return null;
  return {
    role: 'assistant',
    text: text.trim(),
    timestamp: deps.formatTime(deps.now()),
    kind: 'text',
    streamed: true,
    interrupted: true,
    // The service keeps the same words under this id.
    ...(requestId ? { backendRequestId: `${requestId}:interrupted` } : {}),
    backendConversationId: conversationId,
  };
}

export function placeAnswer(chat: Chat, message: ChatMessage, edit: EditTarget | null | undefined): Chat {
  return edit
    ? settleEditReply(chat, edit.editGroupId, edit.versionIndex, message)
    : { ...chat, messages: [...chat.messages, message] };
}

export interface AnswerLanding {
  chatId: string;
  requestId: string;
  edit?: EditTarget | null;
  /** The chat's own fields once the answer is in. */
  settle(chat: Chat, text: string, agent: AgentEntry | null): Chat;
  /** When set, an open visible chat is marked read; the line logs a failed mark. */
  readFailure?: string | null;
  /** The answer's agent id when the answering agent is unknown. */
  agentIdOf?(chat: Chat): number | null;
}

/** Lands an answer, then the chime, unread count and reading of its arrival. */
export function appendAnswer(deps: AnswerDeps, landing: AnswerLanding, { answer, agent }: Asked): void {
  const streamed = Boolean(deps.live?.take(landing.chatId, ANSWER_SLOT)?.text);
  deps.store.updateChat(landing.chatId, (c) => {
    const reply = replyMessage(deps, {
      text: answer.text,
      requestId: landing.requestId,
      conversationId: c.backendConversationId,
      agentId: agent?.agentId ?? landing.agentIdOf?.(c) ?? null,
      agentName: answer.selectedAgentName ?? agent?.name ?? null,
      creditsCharged: answer.creditsCharged,
    });
    if (streamed) reply.streamed = true;
    if (answer.notices.length) reply.notices = answer.notices;
    return landing.settle(placeAnswer(c, reply, landing.edit), answer.text, agent);
  });
  answerArrived(deps, landing.chatId, { text: answer.text, readFailure: landing.readFailure });
}

export interface FailureLanding {
  chatId: string;
  requestId?: string | null;
  edit?: EditTarget | null;
  settle(chat: Chat, text: string): Chat;
  /** The answer is marked as an error of the exchange. */
  errorStatus: boolean;
  /** Only a chat that still waits for this answer takes it. */
  stillAwaited?(chat: Chat): boolean;
}

/** Lands the answer a failed request leaves; no chime, no reading. */
export function appendFailure(deps: AnswerDeps, landing: FailureLanding, failure: FailureAnswer): void {
  const written = deps.live?.take(landing.chatId, ANSWER_SLOT)?.text ?? '';
  deps.store.updateChat(landing.chatId, (c) => {
    if (landing.stillAwaited && !landing.stillAwaited(c)) return c;
    // An edit's reply takes only the failure as its version.
    const partial = landing.edit ? null : interruptedAnswer(deps, written, landing.requestId, c.backendConversationId);
    const before = partial ? { ...c, messages: [...c.messages, partial] } : c;
    const message: ChatMessage = {
      role: 'assistant',
      text: failure.text,
      timestamp: deps.formatTime(deps.now()),
      kind: failure.kind,
      ...(landing.errorStatus ? { status: 'error' as const } : {}),
      ...(landing.requestId != null ? { backendRequestId: landing.requestId } : {}),
      backendConversationId: c.backendConversationId,
      ...(failure.failure ? { failure: failure.failure } : {}),
    };
    return landing.settle(placeAnswer(before, message, landing.edit), failure.text);
  });
}
