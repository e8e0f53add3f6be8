// The Auto procedure: the service picks the agent; when its endpoint fails,
// the local scorer picks among the enabled agents and that agent is asked.
import type { AgentEntry } from '../../chats/types';
import { agentFromRouting, chooseAgentLocally } from '../autoRouting';
import { isCancellation } from '../../../account/apiError';
import { completionBody, readCompletion, type CompletionAnswer, type CompletionMessage } from '../completion';
import type { OnText } from '../conversationApi';
import type { AnswerDeps } from './answerDeps';

export type AutoMode = 'new' | 'follow-up' | 'resume';

export interface AutoRun {
  organizationId: number | null;
  messages: CompletionMessage[];
  requestId: string;
  fallback: AgentEntry | null;
  threadKey: string;
  /** The user's text, scored against the agents when choosing locally. */
  text: string;
  mode: AutoMode;
  language: string;
}

export interface Asked {
  answer: CompletionAnswer;
  agent: AgentEntry | null;
}

const NO_ORGANIZATION: Record<AutoMode, string> = {
  new: 'Auto mode requires at least one organization with available agents.',
  'follow-up': 'Auto mode is missing organization context.',
  resume: 'Auto mode is missing organization context.',
};

const ENDPOINT_FAILED: Record<AutoMode, string> = {
  new: '[CommandInput] Auto completion endpoint failed, falling back to local routing:',
  'follow-up': '[CommandInput] Auto completion endpoint failed, falling back to local routing:',
  resume: '[CommandInput] Restored Auto resume failed, falling back to local routing:',
};

export async function askAuto(deps: AnswerDeps, run: AutoRun, signal: AbortSignal, onText?: OnText): Promise<Asked> {
  const config = deps.config();
  if (run.organizationId == null) throw new Error(deps.translate(run.language, NO_ORGANIZATION[run.mode]));
  const body = completionBody(run.threadKey, run.messages);
  try {
    const answer = readCompletion(await deps.api.autoCompletions(run.organizationId, body, run.requestId, signal, onText));
    return {
      answer,
      agent: agentFromRouting(config.agents, answer.selectedAgentId, answer.selectedOrganizationId, run.fallback),
    };
  } catch (error) {
    if (signal.aborted || isCancellation(error)) throw error;
    deps.log(ENDPOINT_FAILED[run.mode], error);
  }
  const chosen = chooseAgentLocally(run.text, config.enabledAgents, run.fallback, config.instructionOf);
  if (!chosen || chosen.organizationId == null || chosen.agentId == null) {
    throw new Error(deps.translate(run.language, 'Auto mode could not select an enabled agent.'));
  }
  const answer = readCompletion(
    await deps.api.completions(chosen.organizationId, chosen.agentId, body, run.requestId, signal, onText),
  );
  return { answer, agent: chosen };
}
