// Projects and agent entries built from the account service's agent list,
// with the catalog fields the conversation engine reads.
import type { AgentEntry as ChatAgentEntry } from '../records/targets';
import type { CatalogModel } from '../pricing/catalogModel';
import type { ProviderIconMap } from '../pricing/providers';
import { withCatalogFields } from './agentCatalogFields';

export { withCatalogFields } from './agentCatalogFields';

export interface Organization {
  id: number;
  name: string;
}

export interface AgentEntry extends ChatAgentEntry {
  provider: string;
  organizationName: string;
  description: string;
  use_case_description: string;
  prompt: string | null;
  backendModel: string | null;
  providerId: string | null;
  root: boolean;
  creationDate: string | null;
  is_available: boolean;
  enabled: boolean;
  modelTitle: string | null;
  modelDescription: string | null;
  modelDescriptionRu: string | null;
  interactionWeight: number | null;
  /** The service's own weight, kept for when the catalog has none. */
  ownInteractionWeight: number | null;
}

type Json = Record<string, unknown>;
const isObject = (value: unknown): value is Json => typeof value === 'object' && value !== null && !Array.isArray(value);

function finiteNumber(value: unknown): number | null {
  const number = typeof value === 'string' && value.trim() !== '' ? Number(value) : value;
  return typeof number === 'number' && Number.isFinite(number) ? number : null;
}

function nonBlank(value: unknown): string | null {
  return typeof value === 'string' && value.trim() !== '' ? value.trim() : null;
}

function projectEntries(answer: unknown): Json[] {
  return Array.isArray(answer) ? answer.filter(isObject) : [];
}

function projectName(entry: Json, id: number): string {
  return nonBlank(entry.organizationName) ?? `Project ${id}`;
}

export function buildOrganizations(answer: unknown): Organization[] {
  const organizations: Organization[] = [];
  for (const entry of projectEntries(answer)) {
    const id = finiteNumber(entry.organizationId);
    if (id === null) continue;
    organizations.push({ id, name: projectName(entry, id) });
  }
  return organizations;
}

const MODEL_PROVIDER_RULES: ReadonlyArray<[RegExp, string]> = [
  [/^(gpt|o1|o3|o4)/, 'openai'],
  [/^claude/, 'anthropic'],
  [/^gemini/, 'google'],
  [/^deepseek/, 'deepseek'],
  [/^grok/, 'xai'],
  [/^qwen/, 'alibaba'],
  [/^(moonshot|kimi)/, 'moonshot'],
  [/^mistral/, 'mistral'],
  [/^(cohere|command-)/, 'cohere'],
  [/^yandex/, 'yandex'],
  [/^llama|meta-llama/, 'meta'],
  [/^gigachat/, 'sber'],
];

/** The provider a model identifier belongs to, by its well-known prefixes. */
export function providerFromModel(model: unknown): string | null {
  if (typeof model !== 'string') return null;
  const text = model.trim().toLowerCase();
  for (const [pattern, provider] of MODEL_PROVIDER_RULES) if (pattern.test(text)) return provider;
  return null;
}

/** Newest first, then project name, agent name and id, ignoring case and accents. */
export function compareAgents(a: AgentEntry, b: AgentEntry): number {
  const time = (entry: AgentEntry) => {
    const parsed = entry.creationDate ? Date.parse(entry.creationDate) : NaN;
    return Number.isFinite(parsed) ? parsed : 0;
  };
  const byTime = time(b) - time(a);
  if (byTime !== 0) return byTime;
  const compare = (x: string, y: string) => x.localeCompare(y, undefined, { sensitivity: 'base' });
  return (
    compare(a.organizationName, b.organizationName) || compare(a.name, b.name) || compare(a.id, b.id)
  );
}

/** Every active agent of every project, in agent order. */
export function buildAgentEntries(
  answer: unknown,
  catalog: readonly CatalogModel[],
  icons: ProviderIconMap = {},
): AgentEntry[] {
  const entries: AgentEntry[] = [];
  for (const project of projectEntries(answer)) {
    const organizationId = finiteNumber(project.organizationId);
    if (organizationId === null) continue;
    const organizationName = projectName(project, organizationId);
    for (const agent of Array.isArray(project.agents) ? project.agents : []) {
      if (!isObject(agent) || agent.isActive !== true) continue;
      const agentId = finiteNumber(agent.id);
      if (agentId === null) continue;
      const id = `${organizationId}:${agentId}`;
      const backendModel = nonBlank(agent.model);
      const name = (nonBlank(agent.name) ?? nonBlank(agent.botName) ?? `Agent #${agentId}`).trim();
      const entry: AgentEntry = {
        id,
        provider: id,
        agentId,
        organizationId,
        organizationName,
        name,
        description: `${organizationName} · ${backendModel ?? 'tarnix-chat'}`,
        use_case_description: typeof agent.path === 'string' ? agent.path : '',
        prompt: typeof agent.prompt === 'string' ? agent.prompt : null,
        backendModel,
        providerId: nonBlank(agent.provider) ?? providerFromModel(backendModel),
        root: agent.root === true,
        creationDate: nonBlank(agent.creationDate),
        is_available: true,
        enabled: true,
        modelTitle: null,
        modelDescription: null,
        modelDescriptionRu: null,
        interactionWeight: null,
        ownInteractionWeight: finiteNumber(agent.interactionWeight),
      };
      entries.push(withCatalogFields(entry, catalog, icons));
    }
  }
  return entries.sort(compareAgents);
}

/** Organization ids in the answer's project order, else those of the agents. */
export function organizationIdsToRead(organizations: readonly Organization[], agents: readonly AgentEntry[]): number[] {
  if (organizations.length > 0) return organizations.map((o) => o.id);
  return [...new Set(agents.map((a) => a.organizationId))];
}
