// Reading one agent's settings, bounded by its own timer, and folding the
// answer into the agent entry.
import type { CatalogModel } from '../pricing/catalogModel';
import type { ProviderIconMap } from '../pricing/providers';
import { withCatalogFields } from './agentCatalogFields';
import type { AgentEntry } from './agents';
import type { Timers } from './settingsSelectorPersistence';

export const AGENT_SETTINGS_TIMEOUT_MS = 15000;
export const AGENT_SETTINGS_TIMEOUT_MESSAGE = 'Agent settings request timed out';

/** The read raced against the timer; the timer is cleared whichever ends first. */
export function readAgentSettingsWithin<T>(read: Promise<T>, timers: Timers, ms = AGENT_SETTINGS_TIMEOUT_MS): Promise<T> {
  let handle: unknown = null;
  const timeout = new Promise<never>((_resolve, reject) => {
    handle = timers.setTimeout(() => reject(new Error(AGENT_SETTINGS_TIMEOUT_MESSAGE)), ms);
  });
  return Promise.race([read, timeout]).finally(() => timers.clearTimeout(handle));
}

/** The agents with the answer's name, prompt and model folded into the matching entry. */
export function withAgentSettings(
  agents: readonly AgentEntry[],
  organizationId: number,
  agentId: number,
  answer: unknown,
  catalog: readonly CatalogModel[],
  icons: ProviderIconMap,
): AgentEntry[] {
  const settings = (answer && typeof answer === 'object' ? answer : {}) as Record<string, unknown>;
  return agents.map((agent) => {
    if (agent.organizationId !== organizationId || agent.agentId !== agentId) return agent;
    const name = typeof settings.name === 'string' && settings.name.trim() !== '' ? settings.name.trim() : agent.name;
    const prompt = typeof settings.prompt === 'string' ? settings.prompt : null;
    const backendModel =
      typeof settings.model === 'string' && settings.model.trim() !== '' ? settings.model.trim() : agent.backendModel;
    return withCatalogFields({ ...agent, name, prompt, backendModel }, catalog, icons);
  });
}
