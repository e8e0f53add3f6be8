// What a request costs in credits, and the texts of the context ring.
import { skillSurcharge, type Skill } from '../../account/agentsSkills';
import { findCatalogModel, type CatalogModel } from '../../pricing/catalogLookup';
import type { AgentEntry, Chat } from '../chats/types';

const EXACT_WEIGHTS: Readonly<Record<string, number>> = {
  'gpt-4o-mini': 1,
  'gpt-4o': 3,
  'o1-mini': 5,
  o1: 10,
  'deepseek-chat': 1,
  'deepseek-reasoner': 3,
  yandexgpt: 1,
  'yandexgpt-lite': 1,
};

// Longer prefixes first, so "o1-mini..." never counts as "o1...".
const PREFIX_WEIGHTS: ReadonlyArray<[string, number]> = [
  ['o1-mini', 5],
  ['o1', 10],
  ['gpt-4o-mini', 1],
  ['gpt-4o', 3],
  ['gpt-4.1-mini', 1],
  ['gpt-4.1-nano', 1],
  ['gpt-4.1', 3],
  ['gpt-4', 3],
];

export function weightByModelName(name: string | null | undefined): number {
  const text = (name ?? '').trim().toLowerCase();
  if (!text) return 1;
  if (Object.hasOwn(EXACT_WEIGHTS, text)) return EXACT_WEIGHTS[text];
  for (const [prefix, weight] of PREFIX_WEIGHTS) if (text.startsWith(prefix)) return weight;
  return text.includes('reasoner') ? 3 : 1;
}

/** The fields of an agent entry the weight reads; the account's entries have them all. */
export type WeightedAgent = AgentEntry & { interactionWeight?: number | null; ownInteractionWeight?: number | null };

const positive = (value: unknown): number | null =>
  typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : null;

export interface WeightContext {
  catalog: readonly CatalogModel[];
  skills: readonly Skill[];
  instructionOf(agent: AgentEntry): string | null;
}

/** The agent's own weight, else its catalog model's, else by model name; plus its instruction's skills. */
export function agentRequestWeight(agent: WeightedAgent, context: WeightContext): number {
  const catalogWeight = () => {
    for (const name of [agent.backendModel, agent.modelTitle, agent.name]) {
      const weight = positive(name ? findCatalogModel(name, context.catalog)?.interactionWeight : null);
      if (weight !== null) return weight;
    }
    return null;
  };
  const base =
    positive(agent.ownInteractionWeight) ??
    positive(agent.interactionWeight) ??
    catalogWeight() ??
    weightByModelName(agent.backendModel || agent.modelTitle || agent.name);
  return base + skillSurcharge(context.instructionOf(agent), context.skills);
}

function slavicForm(count: number, one: string, few: string, many: string): string {
  const lastTwo = Math.abs(count) % 100;
  const last = lastTwo % 10;
  if (last === 1 && lastTwo !== 11) return one;
  if (last >= 2 && last <= 4 && (lastTwo < 12 || lastTwo > 14)) return few;
  return many;
}

/** "N credit(s)" in the language; Russian and Ukrainian take their three plural forms. */
export function creditCountText(count: number, language: string, t: (phrase: string) => string): string {
  if (language === 'ru') return `${count} ${slavicForm(count, 'кредит', 'кредита', 'кредитов')}`;
  if (language === 'uk') return `${count} ${slavicForm(count, 'кредит', 'кредити', 'кредитів')}`;
  return `${count} ${t(count === 1 ? 'credit' : 'credits')}`;
}

/** "Request credits: N credits", or the calculating text when the number is unknown. */
export function requestCreditsText(count: number | null, language: string, t: (phrase: string) => string): string {
  if (language === 'ru') return count === null ? 'Стоимость запроса: расчет...' : `Стоимость запроса: ${creditCountText(count, language, t)}`;
  if (count === null) return t('Request credits: calculating...');
  return `${t('Request credits:')} ${creditCountText(count, language, t)}`;
}

export interface CreditsInput extends WeightContext {
  agents: readonly WeightedAgent[];
  masterModelId: string | null;
}

/** Credits charged after the last user message; else the estimate of the next request; null when unknown. */
export function chatRequestCredits(chat: Chat, input: CreditsInput): number | null {
  let lastUser = -1;
  chat.messages.forEach((message, index) => {
    if (message.role === 'user') lastUser = index;
  });
  let charged = 0;
  for (const message of chat.messages.slice(lastUser + 1)) {
    if (message.role === 'assistant') charged += positive(message.creditsCharged) ?? 0;
  }
  if (chat.status === 'pending' && chat.targetType === 'all') {
    for (const response of chat.responses ?? []) charged += positive(response.creditsCharged) ?? 0;
  }
  if (charged > 0) return Math.round(charged);

  const weight = (agent: WeightedAgent) => agentRequestWeight(agent, input);
  if (chat.targetType === 'all') {
    const participants = (chat.roundtableSelectedAgentIds ?? [])
      .map((id) => input.agents.find((agent) => agent.id === id))
      .filter((agent): agent is WeightedAgent => !!agent);
    if (participants.length === 0) return null;
    const master =
      input.agents.find((a) => input.masterModelId && (a.backendModel === input.masterModelId || a.name === input.masterModelId)) ??
      participants[0];
    return participants.reduce((sum, agent) => sum + weight(agent), 0) + weight(master);
  }
  const agent = answeringAgent(chat, input.agents);
  return agent ? weight(agent) : null;
}

/** The agent of the chat's last answer, else the chat's own agent. */
function answeringAgent(chat: Chat, agents: readonly WeightedAgent[]): WeightedAgent | null {
  for (let i = chat.messages.length - 1; i >= 0; i -= 1) {
    const message = chat.messages[i];
    if (message.role !== 'assistant' || message.backendAgentId == null) continue;
    const byAnswer = agents.find(
      (a) => a.agentId === message.backendAgentId && (chat.organizationId == null || a.organizationId === chat.organizationId),
    );
    if (byAnswer) return byAnswer;
    break;
  }
  const model = chat.model as WeightedAgent;
  if (model && typeof model.agentId === 'number') return agents.find((a) => a.id === model.id) ?? model;
  return agents.find((a) => a.agentId === chat.pelkoAgentId && a.organizationId === chat.organizationId) ?? null;
}

export interface ContextUsage {
  usagePercent?: unknown;
  usageRatio?: unknown;
  usedTokens?: unknown;
  maxContextTokens?: unknown;
  emergency?: unknown;
  compactionRecommended?: unknown;
}

export function contextPercent(record: ContextUsage): number {
  const finite = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) ? value : null);
  const percent = finite(record.usagePercent) ?? (finite(record.usageRatio) !== null ? Math.round(finite(record.usageRatio)! * 100) : 0);
  return Math.min(100, Math.max(0, percent));
}

export function contextColour(record: ContextUsage): string {
  if (record.emergency === true) return '#fb7185';
  if (record.compactionRecommended === true) return '#f59e0b';
  return '#6B83F6';
}

const shortNumber = (value: number, unit: number, suffix: string) =>
  `${(Math.round((value / unit) * 10) / 10).toFixed(1).replace(/\.0$/, '')}${suffix}`;

/** Token counts: "950", "12.5K", "1M"; a missing count is "0". */
export function tokenCountText(value: unknown): string {
  if (typeof value !== 'number' || !Number.isFinite(value)) return '0';
  if (value < 1000) return String(value);
  if (value < 1_000_000) return shortNumber(value, 1000, 'K');
  return shortNumber(value, 1_000_000, 'M');
}

/** The ring's label: usage and the request credits. */
export function contextLabel(record: ContextUsage | null, credits: string, t: (phrase: string, values?: Record<string, unknown>) => string): string {
  if (!record) return `${t('Context window: loading...')}. ${credits}`;
  return t('Context window: {p}% used ({used} / {max}). {credits}', {
    p: contextPercent(record),
    used: tokenCountText(record.usedTokens),
    max: tokenCountText(record.maxContextTokens),
    credits,
  });
}

/** The model named in the context-usage request: the chat's backend model, else its name. */
export function contextModelOf(chat: Chat): string {
  const model = chat.model as Partial<AgentEntry>;
  return (model?.backendModel || model?.name || 'tarnix-chat').trim();
}
