// The owner's agent routes of the account service: the agents of the user's
// own projects, the providers and models to choose from (names only), and
// creating, changing and deleting an agent.
import type { RequestJson } from './settingsApi';

export interface ManagedAgent {
  id: number;
  organizationId: number;
  name: string;
  prompt: string | null;
  provider: string;
  model: string;
  isActive: boolean;
  root: boolean;
}

export interface OwnedProject {
  id: number;
  name: string;
  agents: ManagedAgent[];
}

export interface OfferedModel {
  id: string;
  title: string;
}

export interface OfferedProvider {
  name: string;
  /** The service's own offline responder rather than a real model provider. */
  offline: boolean;
  defaultModel: string;
  models: OfferedModel[];
}

/** What the owner edits; a blank prompt removes the instruction. */
export interface AgentFields {
  name: string;
  prompt: string;
  provider: string;
  model: string;
  isActive: boolean;
}

export interface AgentManagementApi {
  ownedProjects(): Promise<OwnedProject[]>;
  providers(): Promise<OfferedProvider[]>;
  create(organizationId: number, fields: AgentFields): Promise<void>;
  change(organizationId: number, agentId: number, fields: Partial<AgentFields>): Promise<void>;
  remove(organizationId: number, agentId: number): Promise<void>;
}

const positiveId = (value: unknown): number | null =>
  typeof value === 'number' && Number.isInteger(value) && value > 0 ? value : null;
const text = (value: unknown): string => (typeof value === 'string' ? value : '');

function parseAgent(entry: unknown, organizationId: number): ManagedAgent | null {
  if (!entry || typeof entry !== 'object') return null;
  const record = entry as Record<string, unknown>;
  const id = positiveId(record.id);
  if (id === null) return null;
  return {
    id,
    organizationId,
    name: text(record.name).trim() || `Agent #${id}`,
    prompt: typeof record.prompt === 'string' ? record.prompt : null,
    provider: text(record.provider),
    model: text(record.model),
    isActive: record.isActive !== false,
    root: record.root === true,
  };
}

/** Projects of the owned-agents answer; entries without a usable id are skipped. */
export function parseOwnedProjects(answer: unknown): OwnedProject[] {
  if (!Array.isArray(answer)) return [];
  const projects: OwnedProject[] = [];
  for (const entry of answer) {
    if (!entry || typeof entry !== 'object') continue;
    const record = entry as Record<string, unknown>;
    const id = positiveId(record.organizationId);
    if (id === null) continue;
    const agents = Array.isArray(record.agents) ? record.agents : [];
    projects.push({
      id,
      name: text(record.organizationName).trim() || `Project ${id}`,
      agents: agents.map((agent) => parseAgent(agent, id)).filter((agent): agent is ManagedAgent => agent !== null),
    });
  }
  return projects;
}

/** Providers of the agent-providers answer, each with at least its own model. */
export function parseProviders(answer: unknown): OfferedProvider[] {
  const list = answer && typeof answer === 'object' ? (answer as { providers?: unknown }).providers : undefined;
  if (!Array.isArray(list)) return [];
  const providers: OfferedProvider[] = [];
  for (const entry of list) {
    if (!entry || typeof entry !== 'object') continue;
    const record = entry as Record<string, unknown>;
    const name = text(record.name);
    const defaultModel = text(record.defaultModel);
    if (!name || !defaultModel) continue;
    const models = (Array.isArray(record.models) ? record.models : [])
      .map((model): OfferedModel | null => {
        const fields = model && typeof model === 'object' ? (model as Record<string, unknown>) : {};
        const id = text(fields.id);
        return id ? { id, title: text(fields.title).trim() || id } : null;
      })
      .filter((model): model is OfferedModel => model !== null);
    if (!models.some((model) => model.id === defaultModel)) models.unshift({ id: defaultModel, title: defaultModel });
    providers.push({ name, offline: record.offline === true, defaultModel, models });
  }
  return providers;
}

const query = (organizationId: number) => `organizationId=${encodeURIComponent(String(organizationId))}`;

export function createAgentManagementApi(request: RequestJson, productApi: string): AgentManagementApi {
  const agentPath = (organizationId: number, agentId: number) =>
    `${productApi}/agents/${encodeURIComponent(String(agentId))}?${query(organizationId)}`;
  return {
    ownedProjects: async () => parseOwnedProjects(await request(`${productApi}/owned-agents`)),
    providers: async () => parseProviders(await request(`${productApi}/agent-providers`)),
    create: async (organizationId, fields) => {
      await request(`${productApi}/agents?${query(organizationId)}`, { method: 'POST', body: JSON.stringify(fields) });
    },
    change: async (organizationId, agentId, fields) => {
      await request(agentPath(organizationId, agentId), { method: 'PATCH', body: JSON.stringify(fields) });
    },
    remove: async (organizationId, agentId) => {
      await request(agentPath(organizationId, agentId), { method: 'DELETE' });
    },
  };
}
