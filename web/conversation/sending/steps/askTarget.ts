// Asks one target (an agent, or Auto) under the chat's abort handle and sorts
// the outcome: an answer, a failure, or nothing because the chat was stopped
// or the view closed meanwhile.
import type { AgentEntry } from '../../chats/types';
import { isCancellation } from '../../../account/apiError';
import type { ConversationApi } from '../conversationApi';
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
): Promise<CompletionAnswer> {
  return readCompletion(await api.completions(agent.organizationId, agent.agentId, body, requestId, signal));
}

async function ask(deps: AnswerDeps, target: Target, request: AskRequest, signal: AbortSignal): Promise<Asked> {
  const { language } = request;
  if (target.kind === 'unroutable') throw new Error(deps.translate(language, target.reason));
  const asked =
    target.kind === 'auto'
      ? await askAuto(deps, { ...request, ...target }, signal)
      : {
          answer: await askAgent(deps.api, target.agent, completionBody(request.threadKey, request.messages), request.requestId, signal),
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
    return stopped() ? { aborted: true } : { aborted: false, ok: true, value };
  } catch (error) {
    return stopped() || isCancellation(error) ? { aborted: true } : { aborted: false, ok: false, error };
  } finally {
    handle.settle();
  }
}
