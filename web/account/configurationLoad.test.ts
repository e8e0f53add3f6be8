import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { initialLanguageState } from '../i18n/languageState';
import { PelkoApiError } from './apiError';
import { loadConfiguration, type ConfigurationContext, type ConfigurationDeps } from './configurationLoad';
import { DEFAULT_CONSENSUS_PROMPT } from './settingsRecords';

const unauthorized = () =>
  new PelkoApiError({ status: 401, body: '{"error":{"code":"unauthorized"}}', path: 'http://svc/api/pelko-api/agents' });

const MODELS = {
  data: [
    { modelId: 'gpt-5.2', title: 'GPT-5.2', provider: 'OpenAI', metadataId: 6 },
    { modelId: 'gpt-5.2-pro', title: 'GPT-5.2 Pro', provider: 'OpenAI', metadataId: 5 },
    { modelId: 'claude-x', title: 'Claude X', provider: 'Anthropic', metadataId: 9, interactionWeight: 4 },
  ],
};

const AGENTS = [
  {
    organizationId: 1,
    organizationName: 'Work',
    agents: [
      { id: 11, name: 'Writer', model: 'claude-x', isActive: true, prompt: 'Write /web-search', creationDate: '2025-01-01T00:00:00Z' },
      { id: 12, name: 'Off', model: 'gpt-5.2', isActive: false },
    ],
  },
  {
    organizationId: 2,
    organizationName: 'My agents',
    agents: [
      { id: 21, botName: 'Helper', model: 'gpt-5.2', isActive: true, root: true, creationDate: '2025-06-01T00:00:00Z' },
      { id: 22, name: 'émile', isActive: true },
      { id: 23, name: 'Bob', isActive: true },
    ],
  },
  { organizationId: 'x', agents: [{ id: 99, name: 'Dropped', isActive: true }] },
];

function fakeApi(records: Record<number, unknown | Error> = {}) {
  return {
    authStatus: vi.fn(async () => null),
    models: vi.fn(async (_options?: unknown): Promise<unknown> => MODELS),
    agents: vi.fn(async (): Promise<unknown> => AGENTS),
    settings: vi.fn(async (id: number) => {
      const record = records[id];
      if (record instanceof Error) throw record;
      return record ?? {};
    }),
  };
}

const context = (overrides: Partial<ConfigurationContext> = {}): ConfigurationContext => ({
  previousOrganizationId: null,
  signedIn: true,
  language: initialLanguageState('', null),
  defaultsWritten: new Set(),
  ...overrides,
});

const deps = (api: ReturnType<typeof fakeApi>): ConfigurationDeps => ({
  api,
  wait: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
});

async function applied(api: ReturnType<typeof fakeApi>, ctx = context()) {
  const result = await loadConfiguration(deps(api), ctx);
  if (result.kind !== 'applied') throw new Error(`expected applied, got ${result.kind}`);
  return result.configuration;
}

describe('configuration load', () => {
  it('builds projects and ordered agents and picks "My agents" with a written default master model', async () => {
    const api = fakeApi();
    const c = await applied(api);
    expect(c.organizations).toEqual([
      { id: 1, name: 'Work' },
      { id: 2, name: 'My agents' },
    ]);
    expect(c.agents.map((a) => a.id)).toEqual(['2:21', '1:11', '2:23', '2:22']);
    expect(c.agents[0]).toMatchObject({ name: 'Helper', providerId: 'openai', root: true, description: 'My agents · gpt-5.2' });
    expect(c.agents.find((a) => a.id === '2:22')).toMatchObject({ description: 'My agents · tarnix-chat', providerId: null });
    expect(c.agents.find((a) => a.id === '1:11')).toMatchObject({ modelTitle: 'Claude X', interactionWeight: 4 });
    expect(c.defaultOrganizationId).toBe(2);
    expect(c.defaultMasterModelWrite).toEqual({ organizationId: 2, metadataId: 5 });
    expect(c.settingsRecords[2].masterModelId).toBe(5);
    expect(c.masterModelId).toBe('gpt-5.2-pro');
    expect(c.mainSelector.id).toBe('auto');
    expect(c.currentOrganizationId).toBe(2);
    expect(c.consensusPrompt).toBe(DEFAULT_CONSENSUS_PROMPT);
    expect(c.persistedSelectorKey).toBe('2:-1');
    expect(api.settings.mock.calls.map(([id]) => id)).toEqual([1, 2]);
  });

  it('applies the stored records: selector, enabled list, prompt, pins and language', async () => {
    const api = fakeApi({
      1: { masterModelId: 9, enabledAgentIds: [11, 23], consensusPrompt: '  ', pinnedChatIds: ['p1'], userLanguage: 'de' },
      2: { masterModelId: 9, mainSelectorAgentId: 11, consensusPrompt: 'Decide.', clipboardHistory: [{ text: 'x' }] },
    });
    const c = await applied(api);
    expect(c.defaultMasterModelWrite).toBeNull();
    expect(c.masterModelId).toBe('claude-x');
    expect(c.mainSelector).toMatchObject({ id: '1:11' });
    expect(c.currentOrganizationId).toBe(1);
    expect(c.persistedSelectorKey).toBe('1:11');
    expect(c.consensusPrompt).toBe('Decide.');
    expect(c.pinnedChatIds).toEqual(['p1']);
    expect(c.clipboardHistory).toEqual([{ text: 'x' }]);
    expect(c.language.interfaceLanguage).toBe('de');
    expect(Object.fromEntries(Object.entries(c.agentStates).map(([id, s]) => [id, s.enabled]))).toEqual({
      '2:21': false,
      '1:11': true,
      '2:23': true,
      '2:22': false,
    });
    expect(c.snapshot).toEqual({
      organizationId: 2,
      masterModelId: 'claude-x',
      consensusPrompt: 'Decide.',
      enabledAgentIds: [11, 23],
      language: 'de',
    });
  });

  it('switches every agent off with an empty first list and falls back to Auto for an unknown agent', async () => {
    const c = await applied(fakeApi({ 1: { enabledAgentIds: [], mainSelectorAgentId: 777 }, 2: new Error('boom') }));
    expect(Object.values(c.agentStates).every((s) => !s.enabled)).toBe(true);
    expect(c.settingsRecords[2]).toEqual({ masterModelId: 5 });
    expect(c.mainSelector.id).toBe('auto');
    expect(c.snapshot.enabledAgentIds).toEqual([]);
  });

  it('keeps the current project when its record was read, and a guest falls back to Consensus', async () => {
    const c = await applied(fakeApi({ 1: { masterModelId: 9 } }), context({ previousOrganizationId: 1, signedIn: false }));
    expect(c.defaultOrganizationId).toBe(1);
    expect(c.mainSelector.id).toBe('all');
    const failed = await applied(fakeApi({ 1: new Error('down') }), context({ previousOrganizationId: 1 }));
    expect(failed.defaultOrganizationId).toBe(2);
  });

  it('does not write a default twice for one project', async () => {
    const c = await applied(fakeApi(), context({ defaultsWritten: new Set([2]) }));
    expect(c.defaultMasterModelWrite).toBeNull();
    expect(c.settingsRecords[2].masterModelId).toBe(5);
  });
});

describe('configuration load failures', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('retries an authorisation failure after a status read at 400 and 800 ms, then asks to log in again', async () => {
    const api = fakeApi();
    const attempts: number[] = [];
    api.agents.mockImplementation(async () => {
      attempts.push(Date.now());
      throw unauthorized();
    });
    api.models.mockImplementation(async (options?: unknown) => {
      if (options) throw unauthorized();
      return { data: [] };
    });
    const start = Date.now();
    const pending = loadConfiguration(deps(api), context());
    await vi.advanceTimersByTimeAsync(399);
    expect(attempts.map((t) => t - start)).toEqual([0]);
    expect(api.authStatus).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(attempts.map((t) => t - start)).toEqual([0, 400]);
    await vi.advanceTimersByTimeAsync(799);
    expect(attempts).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(1);
    const result = await pending;
    expect(attempts.map((t) => t - start)).toEqual([0, 400, 1200]);
    expect(api.authStatus).toHaveBeenCalledTimes(2);
    expect(api.models).toHaveBeenLastCalledWith({ clearAuthOn401: false });
    expect(result.kind).toBe('logInAgain');
    if (result.kind === 'logInAgain') expect(result.catalog).toHaveLength(23);
  });

  it('keeps the catalog already received when only the agents read was refused', async () => {
    const api = fakeApi();
    api.agents.mockRejectedValue(unauthorized());
    api.authStatus.mockRejectedValue(new Error('status down'));
    const pending = loadConfiguration(deps(api), context());
    await vi.advanceTimersByTimeAsync(1200);
    const result = await pending;
    expect(result.kind).toBe('logInAgain');
    if (result.kind === 'logInAgain') expect(result.catalog.map((m) => m.id)).toContain('gpt-5.2-pro');
    expect(api.models).toHaveBeenCalledTimes(3);
  });

  it('recovers when a retry succeeds', async () => {
    const api = fakeApi();
    api.models.mockRejectedValueOnce(unauthorized());
    const pending = loadConfiguration(deps(api), context());
    await vi.advanceTimersByTimeAsync(400);
    expect((await pending).kind).toBe('applied');
  });

  it.each([
    ['another failure', new Error('HTTP 500: down'), 'failed'],
    ['a cancellation', new Error('Request cancelled'), 'cancelled'],
  ])('reports %s at once, without retries', async (_name, error, kind) => {
    const api = fakeApi();
    api.agents.mockRejectedValue(error);
    const result = await loadConfiguration(deps(api), context());
    expect(result.kind).toBe(kind);
    expect(api.authStatus).not.toHaveBeenCalled();
  });
});
