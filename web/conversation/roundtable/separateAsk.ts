// One separate chat's request to its agent, and its answer (or failure) in
// that chat.
import type { AgentEntry } from '../chats/types';
import type { CompletionMessage } from '../sending/completion';
import { failureAnswer, FALLBACK_FOLLOW_UP } from '../sending/failures';
import { appendAnswer, appendFailure } from '../sending/steps/appendAnswer';
import { askTarget } from '../sending/steps/askTarget';
import { AGENT_EMPTY } from './consensus';
import type { RoundtableDeps } from './roundtableTypes';

export interface SeparateAsk {
  chatId: string;
  agent: AgentEntry;
  requestId: string;
  language: string;
  text: string;
}

export async function askSeparateAgent(
  deps: RoundtableDeps,
  ask: SeparateAsk,
  messages: CompletionMessage[],
  onFailure: { logLine: string; toast: boolean },
): Promise<void> {
  const { chatId, requestId, language } = ask;
  const outcome = await askTarget(deps, { kind: 'agent', agent: ask.agent }, {
    chatId,
    threadKey: chatId,
    messages,
    requestId,
    text: ask.text,
    language,
    emptyAnswer: AGENT_EMPTY,
  });
  if (outcome.aborted) return;
  if (outcome.ok) {
    appendAnswer(deps, { chatId, requestId, settle: (c, text) => ({ ...c, status: 'ready', response: text }) }, outcome.value);
    return;
  }
  deps.log(onFailure.logLine, outcome.error);
  const failure = failureAnswer(outcome.error, FALLBACK_FOLLOW_UP, (phrase, values) => deps.translate(language, phrase, values), {
    agentName: ask.agent.name,
  });
  if (onFailure.toast) deps.notifyError(failure.text);
  appendFailure(deps, { chatId, requestId, errorStatus: true, settle: (c) => ({ ...c, status: 'ready' }) }, failure);
}
