// Which agent a chat talks to, and what an answered chat becomes.
import type { AgentEntry, Chat } from '../../chats/types';
import { routingDetails } from '../autoRouting';
import type { AnswerDeps } from './answerDeps';
import type { Target } from './askTarget';

/** The chat's agent: by its model's id, else by its agent id and organization. */
export function agentOfChat(agents: readonly AgentEntry[], chat: Chat): AgentEntry | null {
  const modelId = chat.model?.id;
  return (
    agents.find((a) => a.id === modelId && Number.isFinite(a.agentId)) ??
    agents.find((a) => a.agentId === chat.pelkoAgentId && a.organizationId === chat.organizationId) ??
    null
  );
}

/** The agent an Auto chat falls back to: its own agent entry, else its model. */
export function autoFallbackOf(agents: readonly AgentEntry[], chat: Chat): AgentEntry | null {
  const byId = agents.find((a) => a.agentId === chat.pelkoAgentId && a.organizationId === chat.organizationId);
  if (byId) return byId;
  const model = chat.model as AgentEntry;
  return model && typeof model.agentId === 'number' ? model : null;
}

/** Whom an open chat's next request goes to (follow-ups and resumes). */
export function targetOfChat(
  deps: Pick<AnswerDeps, 'config'>,
  chat: Chat,
  mode: 'follow-up' | 'resume',
  missingRouting: string,
): Target {
  const config = deps.config();
  if (chat.targetType === 'auto') {
    return {
      kind: 'auto',
      organizationId: chat.organizationId ?? config.organizationId,
      fallback: autoFallbackOf(config.agents, chat),
      mode,
    };
  }
  const agent = agentOfChat(config.agents, chat);
  if (!agent) return { kind: 'unroutable', reason: missingRouting };
  if (!config.enabledAgents.some((a) => a.id === agent.id)) return { kind: 'unroutable', reason: 'Agent is disabled in Settings.' };
  return { kind: 'agent', agent };
}

export function lastUserText(chat: Chat): string {
  for (let i = chat.messages.length - 1; i >= 0; i -= 1) {
    if (chat.messages[i].role === 'user') return chat.messages[i].text;
  }
  return '';
}

/** An Auto chat becomes a chat of the agent that answered. */
export function becomeAgentChat(deps: AnswerDeps, chat: Chat, agent: AgentEntry | null, language: string): Chat {
  if (chat.targetType !== 'auto' || !agent) return chat;
  return {
    ...chat,
    targetType: 'agent',
    model: agent,
    agentId: agent.provider ?? agent.id,
    organizationId: agent.organizationId,
    organizationName: agent.organizationName ?? chat.organizationName,
    pelkoAgentId: agent.agentId,
    routingDetails: chat.routingDetails || routingDetails(agent, language, deps.translate, deps.config().instructionOf),
  };
}

/**
 * The chat once a sent message is answered (or failed): ready, the text as its
 * response (and summary, for a resume), and an Auto chat turned into the
 * answering agent's.
 */
export function answeredChat(deps: AnswerDeps, language: string, withSummary = false) {
  return (chat: Chat, text: string, agent: AgentEntry | null = null): Chat =>
    becomeAgentChat(
      deps,
      { ...chat, status: 'ready', routingExplanation: null, response: text, ...(withSummary ? { summary: text } : {}) },
      agent,
      chat.routingLanguage || language,
    );
}
