// Choosing the agent in Auto mode when the service cannot, and the texts that
// explain the choice.
import type { AgentEntry } from '../chats/types';

export type InstructionOf = (agent: AgentEntry) => string | null;

/** The agent's instruction from settings, else its prompt. */
export const promptInstruction: InstructionOf = (agent) => agent.prompt?.trim() || null;

const KEYWORDS = [
  'программ',
  'код',
  'разработ',
  'архитект',
  'programming',
  'coding',
  'code',
  'software',
  'developer',
  'design',
  'дизайн',
];

function tokensOf(text: string): string[] {
  return (text.match(/[\p{L}\p{N}]+/gu) ?? []).filter((token) => Array.from(token).length >= 4);
}

const joined = (...parts: Array<string | null | undefined>) => parts.filter(Boolean).join(' ').toLowerCase();

export function scoreAgent(text: string, agent: AgentEntry, instructionOf: InstructionOf): number {
  const lower = text.toLowerCase();
  const instruction = (instructionOf(agent) ?? '').toLowerCase();
  const name = (agent.name ?? '').toLowerCase();
  const model = joined(agent.backendModel, agent.modelTitle, agent.providerId);
  const description = joined(
    agent.modelDescription,
    agent.modelDescriptionRu,
    agent.description,
    agent.use_case_description,
  );
  let score = 0;
  for (const token of tokensOf(lower)) {
    if (instruction.includes(token)) score += 8;
    if (name.includes(token)) score += 5;
    if (description.includes(token)) score += 3;
    if (model.includes(token)) score += 2;
  }
  for (const keyword of KEYWORDS) {
    if (!lower.includes(keyword)) continue;
    if (instruction.includes(keyword)) score += 10;
    if (name.includes(keyword)) score += 6;
    if (description.includes(keyword)) score += 4;
    if (model.includes(keyword)) score += 2;
  }
  return score;
}

/** The first candidate with the strictly highest positive score, else the fallback, else the first. */
export function chooseAgentLocally(
  text: string,
  candidates: readonly AgentEntry[],
  fallback: AgentEntry | null,
  instructionOf: InstructionOf,
): AgentEntry | null {
  let best: AgentEntry | null = null;
  let bestScore = -Infinity;
  for (const candidate of candidates) {
    const score = scoreAgent(text, candidate, instructionOf);
    if (score > bestScore) {
      best = candidate;
      bestScore = score;
    }
  }
  if (best && bestScore > 0) return best;
  return fallback ?? candidates[0] ?? null;
}

const isMasterModel = (agent: AgentEntry, masterModelId: string | null) =>
  !!masterModelId && (agent.backendModel === masterModelId || agent.name === masterModelId);

/**
 * Auto's default agent: in the organization, the master model's agent, else its
 * root agent, else its first; without agents there, the master model's agent
 * of all, else the first.
 */
export function autoDefaultAgent(
  enabled: readonly AgentEntry[],
  organizationId: number | null,
  masterModelId: string | null,
): AgentEntry | null {
  const own = enabled.filter((agent) => agent.organizationId === organizationId);
  if (own.length) {
    return own.find((a) => isMasterModel(a, masterModelId)) ?? own.find((a) => a.root) ?? own[0];
  }
  return enabled.find((a) => isMasterModel(a, masterModelId)) ?? enabled[0] ?? null;
}

/** The agent the service named in its routing headers, else the fallback. */
export function agentFromRouting(
  agents: readonly AgentEntry[],
  selectedAgentId: number | null,
  selectedOrganizationId: number | null,
  fallback: AgentEntry | null,
): AgentEntry | null {
  if (selectedAgentId === null) return fallback;
  return (
    agents.find(
      (agent) =>
        agent.agentId === selectedAgentId &&
        (selectedOrganizationId === null || agent.organizationId === selectedOrganizationId),
    ) ?? fallback
  );
}

export type Translate = (language: string, key: string, values?: Record<string, unknown>) => string;

/** "{name}{model} was selected because {reason}" in the routing language. */
export function routingDetails(
  agent: AgentEntry | null,
  language: string,
  translate: Translate,
  instructionOf: InstructionOf,
): string {
  const name = agent?.name || translate(language, 'the selected agent');
  const modelName = agent?.backendModel || agent?.modelTitle;
  const model = modelName ? ` (${modelName})` : '';
  const instruction = agent ? instructionOf(agent)?.trim() : '';
  const russian = language === 'ru';
  const description = russian
    ? agent?.modelDescriptionRu || agent?.modelDescription
    : agent?.modelDescription || agent?.modelDescriptionRu;
  const reason = instruction
    ? translate(language, 'this request matched the agent instruction best: {prompt}', { prompt: instruction })
    : description
      ? translate(language, 'this request matched the agent and model profile best: {modelDescription}', {
          modelDescription: description,
        })
      : translate(language, 'it was the most relevant enabled agent for this request');
  return translate(language, '{name}{model} was selected because {reason}', { name, model, reason });
}

export const CHOOSING_TEXT = 'Auto is choosing the most relevant enabled agent for this request.';

/** The note under the first user message of an Auto chat. */
export function routingNoteLabel(
  chat: { routingDetails?: string; routingExplanation?: string | null; model: { name?: string } },
  language: string,
  translate: Translate,
): { label: string; expandable: boolean } {
  if (chat.routingDetails) {
    const modelName = chat.model?.name;
    const agent = modelName && modelName !== 'Auto' ? modelName : translate(language, 'an agent');
    return { label: translate(language, 'Auto chose {agent}. Why?', { agent }), expandable: true };
  }
  return { label: chat.routingExplanation || translate(language, CHOOSING_TEXT), expandable: false };
}
