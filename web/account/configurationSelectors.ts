// Derived values of the loaded configuration that other features read.
import { PSEUDO_TARGETS, type ChatModel } from '../records/targets';
import type { AgentEntry, Organization } from './agents';
import type { SettingsRecords } from './settingsRecords';

export const AUTO_CODE = -1;
export const CONSENSUS_CODE = -2;

export type MainSelector = ChatModel;

export interface AgentState {
  enabled: boolean;
  instruction: string;
}

export type AgentStates = Readonly<Record<string, AgentState>>;

/** The stored code of a selector; null for "Manage..", which is never stored. */
export function selectorCode(selector: MainSelector): number | null {
  if (selector.id === 'auto') return AUTO_CODE;
  if (selector.id === 'all') return CONSENSUS_CODE;
  if ('agentId' in selector && typeof selector.agentId === 'number') return selector.agentId;
  return null;
}

/** The selector a stored code names; unknown codes give Auto when signed in, Consensus for a guest. */
export function selectorFromCode(code: unknown, agents: readonly AgentEntry[], signedIn: boolean): MainSelector {
  const fallback = signedIn ? PSEUDO_TARGETS.auto : PSEUDO_TARGETS.all;
  if (code === AUTO_CODE) return PSEUDO_TARGETS.auto;
  if (code === CONSENSUS_CODE) return PSEUDO_TARGETS.all;
  if (typeof code === 'number' && Number.isFinite(code) && code > 0) {
    return agents.find((agent) => agent.agentId === code) ?? fallback;
  }
  return fallback;
}

/** The current organization: the chosen one, else the first, else that of the first agent. */
export function currentOrganizationId(
  chosen: number | null,
  organizations: readonly Organization[],
  agents: readonly AgentEntry[],
): number | null {
  return chosen ?? organizations[0]?.id ?? agents.find((a) => Number.isFinite(a.organizationId))?.organizationId ?? null;
}

export function projectName(
  organizationId: number | null,
  organizations: readonly Organization[],
  agents: readonly AgentEntry[],
): string | null {
  if (organizationId === null) return null;
  return (
    organizations.find((o) => o.id === organizationId)?.name ??
    agents.find((a) => a.organizationId === organizationId)?.organizationName ??
    null
  );
}

/** Agents the composer, Auto and Consensus may use. */
export function isAgentAvailable(agent: AgentEntry, states: AgentStates, records: SettingsRecords): boolean {
  if (!agent.is_available) return false;
  if (states[agent.id]?.enabled === false) return false;
  const list = records[agent.organizationId]?.enabledAgentIds;
  return !Array.isArray(list) || list.includes(agent.agentId);
}

export function enabledAgents(
  agents: readonly AgentEntry[],
  states: AgentStates,
  records: SettingsRecords,
): AgentEntry[] {
  return agents.filter((agent) => isAgentAvailable(agent, states, records));
}

/** The instruction sent with a request: the edited one, else the agent's prompt, else none. */
export function effectiveInstruction(agent: AgentEntry, states: AgentStates): string | null {
  const own = states[agent.id]?.instruction?.trim();
  if (own) return own;
  const prompt = agent.prompt?.trim();
  return prompt ? prompt : null;
}
