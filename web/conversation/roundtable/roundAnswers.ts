// The participants' settled requests turned into answer messages and response
// slots, and the answers stored on the bridge as they are.
import type { ChatMessage, RoundtableResponse } from '../chats/types';
import { adoptStored } from '../sending/chatBridge';
import type { CompletionAnswer } from '../sending/completion';
import { failureAnswer } from '../sending/failures';
import { replyMessage } from '../sending/steps/appendAnswer';
import { AGENT_EMPTY, AGENT_FAILED, type ParticipantResult } from './consensus';
import { slotsFor } from './participants';
import type { RoundRequest, RoundtableDeps } from './roundtableTypes';

export interface RoundAnswers {
  results: ParticipantResult[];
  /** One per participant, in participant order; failures as error answers. */
  messages: ChatMessage[];
  slots: RoundtableResponse[];
  quotaHit: boolean;
}

export function collectAnswers(
  deps: RoundtableDeps,
  round: RoundRequest,
  settled: PromiseSettledResult<CompletionAnswer>[],
  requestIds: readonly string[],
  language: string,
): RoundAnswers {
  const { participants } = round;
  const collected: RoundAnswers = { results: [], messages: [], slots: slotsFor(participants), quotaHit: false };
  settled.forEach((outcome, index) => {
    const agent = participants[index];
    const requestId = requestIds[index];
    if (outcome.status === 'fulfilled' && outcome.value.text) {
      const answer = outcome.value;
      collected.results.push({ agent, ok: true, text: answer.text, creditsCharged: answer.creditsCharged });
      collected.messages.push(
        replyMessage(deps, {
          text: answer.text,
          requestId,
          conversationId: round.conversationId,
          agentId: agent.agentId,
          agentName: agent.name,
          creditsCharged: answer.creditsCharged,
        }),
      );
      collected.slots[index] = { ...collected.slots[index], status: 'ready', text: answer.text, creditsCharged: answer.creditsCharged };
      return;
    }
    const empty = outcome.status === 'fulfilled';
    const failure = empty
      ? { text: deps.translate(language, AGENT_EMPTY), kind: 'text' as const, quota: false }
      : failureAnswer(outcome.reason, AGENT_FAILED, (phrase, values) => deps.translate(language, phrase, values), { agentName: agent.name });
    collected.quotaHit ||= failure.quota;
    collected.results.push({ agent, ok: false, error: empty ? null : outcome.reason, empty });
    collected.messages.push({
      role: 'assistant',
      text: failure.text,
      timestamp: deps.formatTime(deps.now()),
      kind: failure.kind,
      status: 'error',
      backendRequestId: requestId,
      backendConversationId: round.conversationId,
      backendAgentId: agent.agentId,
      backendAgentName: agent.name,
      ...(failure.failure ? { failure: failure.failure } : {}),
    });
    collected.slots[index] = { ...collected.slots[index], status: 'error', text: failure.text };
  });
  return collected;
}

/** Stores the answers of a bound chat; their ids land whenever the service answers. */
export function storeAnswers(deps: RoundtableDeps, round: RoundRequest, collected: RoundAnswers): void {
  const { chatId, threadKey } = round;
  const chat = deps.store.getChat(chatId);
  if (!chat || chat.backendConversationId == null) return;
  collected.results.forEach((result, index) => {
    if (!result.ok) return;
    const requestId = collected.messages[index].backendRequestId!;
    void deps.bridge
      .storeMessage(chat.chatTitle, chat.organizationId ?? null, threadKey, 'assistant', result.text, result.agent.agentId, { requestId })
      .then((stored) => {
        if (!stored) {
          deps.log('[CommandInput] Failed to persist consilium agent response:');
          return;
        }
        deps.store.updateChat(chatId, (c) => ({
          ...adoptStored(c, requestId, 'assistant', stored),
          responses: c.responses?.map((slot) =>
            slot.modelId === result.agent.id
              ? {
                  ...slot,
                  backendConversationId: stored.conversationId,
                  backendMessageId: stored.id,
                  backendAgentId: result.agent.agentId,
                  backendSendTime: stored.sendTime,
                }
              : slot,
          ),
        }));
      });
  });
}
