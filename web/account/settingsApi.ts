// The account service endpoints behind projects, agents, settings, skills,
// credits and agent memories. `request` is the JSON request operation, passed
// in so tests can answer with fakes.
import type { JsonRequest, RequestJsonOptions } from './apiClient';
import type { SettingsRecord } from './settingsRecords';

export type RequestJson = (address: string, request?: JsonRequest, options?: RequestJsonOptions) => Promise<unknown>;

export interface AgentMemory {
  id: number | string;
  name: string;
  body: string;
  createdAt: string | null;
}

export interface SettingsApi {
  authStatus(): Promise<unknown>;
  models(options?: RequestJsonOptions): Promise<unknown>;
  agents(): Promise<unknown>;
  settings(organizationId: number): Promise<unknown>;
  putSettings(organizationId: number, fields: Partial<SettingsRecord>): Promise<unknown>;
  agentSettings(organizationId: number, agentId: number, signal?: AbortSignal): Promise<unknown>;
  skills(): Promise<unknown>;
  billingCredits(): Promise<unknown>;
  agentMemories(organizationId: number, agentId: number): Promise<unknown>;
  addAgentMemory(organizationId: number, agentId: number, memory: { name: string; body: string }): Promise<unknown>;
  deleteAgentMemory(organizationId: number, agentId: number, memoryId: number | string): Promise<unknown>;
}

const query = (organizationId: number) => `organizationId=${encodeURIComponent(String(organizationId))}`;
const segment = (value: number | string) => encodeURIComponent(String(value));

export function createSettingsApi(request: RequestJson, apiBase: string, productApi: string): SettingsApi {
  const agentPath = (organizationId: number, agentId: number, rest: string) =>
    `${productApi}/agents/${segment(agentId)}/${rest}${rest.includes('?') ? '&' : '?'}${query(organizationId)}`;
  return {
    authStatus: () => request(`${apiBase}/auth`),
    models: (options) => request(`${productApi}/models`, {}, options),
    agents: () => request(`${productApi}/agents`),
    settings: (organizationId) => request(`${productApi}/settings?${query(organizationId)}`),
    putSettings: (organizationId, fields) =>
      request(`${productApi}/settings?${query(organizationId)}`, { method: 'PUT', body: JSON.stringify(fields) }),
    agentSettings: (organizationId, agentId, signal) =>
      request(agentPath(organizationId, agentId, 'settings'), { signal }),
    skills: () => request(`${productApi}/skills`),
    billingCredits: () => request(`${productApi}/billing/credits`),
    agentMemories: (organizationId, agentId) => request(agentPath(organizationId, agentId, 'memories')),
    addAgentMemory: (organizationId, agentId, memory) =>
      request(agentPath(organizationId, agentId, 'memories'), { method: 'POST', body: JSON.stringify(memory) }),
    deleteAgentMemory: (organizationId, agentId, memoryId) =>
      request(agentPath(organizationId, agentId, `memories/${segment(memoryId)}`), { method: 'DELETE' }),
  };
}

/** Memory records from a list answer ({memories: [...]} or a bare list); unusable entries are skipped. */
export function parseAgentMemories(answer: unknown): AgentMemory[] {
  const list = Array.isArray(answer)
    ? answer
    : answer && typeof answer === 'object' && Array.isArray((answer as { memories?: unknown }).memories)
      ? (answer as { memories: unknown[] }).memories
      : [];
  const memories: AgentMemory[] = [];
  for (const entry of list) {
    const memory = parseAgentMemory(entry);
    if (memory) memories.push(memory);
  }
  return memories;
}

export function parseAgentMemory(entry: unknown): AgentMemory | null {
  if (!entry || typeof entry !== 'object') return null;
  const record = entry as Record<string, unknown>;
  const id = record.id;
  if (!(typeof id === 'number' && Number.isFinite(id)) && !(typeof id === 'string' && id !== '')) return null;
  const body = [record.body, record.content, record.text].find((v): v is string => typeof v === 'string') ?? '';
  const name = typeof record.name === 'string' && record.name.trim() ? record.name.trim() : '';
  const createdAt = typeof record.createdAt === 'string' ? record.createdAt : null;
  return { id, name, body, createdAt };
}
