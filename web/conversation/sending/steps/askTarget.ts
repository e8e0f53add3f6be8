// Asks one target (an agent, or Auto) under the chat's abort handle and sorts
// the outcome: an answer, a failure, or nothing because the chat was stopped
// or the view closed meanwhile.
import type { AgentEntry } from '../../chats/types';
import { isCancellation } from '../../../account/apiError';
import type { ConversationApi, OnText } from '../conversationApi';
import { ANSWER_SLOT } from '../liveAnswers';
import { completionBody, readCompletion, type CompletionAnswer, type CompletionBody, type CompletionMessage } from '../completion';
import type { AnswerDeps } from './answerDeps';
import { askAuto, type Asked, type AutoMode } from './autoAsk';

export type { Asked } from './autoAsk';

export type Target =
  | { kind: 'agent'; agent: AgentEntry }
  | { kind: 'auto'; organizationId: number | null; fallback: AgentEntry | null; mode: AutoMode }
  /** No agent can be asked; the reason (untranslated) is the failure. */
  | { kind: 'unroutable'; reason: string };

export interface AskRequest {
  /** The chat whose abort handle the request runs under. */
  chatId: string;
  threadKey: string;
  messages: CompletionMessage[];
  requestId: string;
  /** The user's text, for Auto's local choice. */
  text: string;
  language: string;
  /** The failure (untranslated) of an empty answer. */
  emptyAnswer: string;
}

export type AskOutcome =
  | { aborted: true }
  | { aborted: false; ok: true; value: Asked }
  | { aborted: false; ok: false; error: unknown };

/** One completion request to an agent. */
export async function askAgent(
  api: ConversationApi,
  agent: AgentEntry,
  body: CompletionBody,
  requestId: string,
  signal: AbortSignal,
  onText?: OnText,
): Promise<CompletionAnswer> {
  return readCompletion(await api.completions(agent.organizationId, agent.agentId, body, requestId, signal, onText));
}

async function ask(deps: AnswerDeps, target: Target, request: AskRequest, signal: AbortSignal): Promise<Asked> {
  const { language } = request;
  if (target.kind === 'unroutable') throw new Error(deps.translate(language, target.reason));
  const onText = deps.live?.writer(request.chatId, ANSWER_SLOT, null, request.requestId);
  const asked =
    target.kind === 'auto'
      ? await askAuto(deps, { ...request, ...target }, signal, onText)
      : {
          answer: await askAgent(deps.api, target.agent, completionBody(request.threadKey, request.messages), request.requestId, signal, onText),
          agent: target.agent,
        };
  if (!asked.answer.text) throw new Error(deps.translate(language, request.emptyAnswer));
  return asked;
}

export async function askTarget(deps: AnswerDeps, target: Target, request: AskRequest): Promise<AskOutcome> {
  const handle = deps.registry.start(request.chatId);
  const stopped = () => handle.signal.aborted || !deps.view.isMounted();
  try {
    const value = await ask(deps, target, request, handle.signal);
    if (!stopped()) return { aborted: false, ok: true, value };
  } catch (error) {
    if (!stopped() && !isCancellation(error)) return { aborted: false, ok: false, error };
  } finally {
    handle.settle();
  }
  // Stopped: the stop keeps what was written; a closed view has no use for it.
  deps.live?.drop(request.chatId, ANSWER_SLOT);
  return { aborted: true };
}
