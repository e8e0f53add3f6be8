import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { initialLanguageState } from '../i18n/languageState';
import { fillPlaceholders } from '../i18n/translate';
import { createAccountStore, initialAccountState, type AccountStore } from './accountStore';
import { PelkoApiError } from './apiError';
import { createAccountController, MASTER_MODEL_STORAGE_KEY, type AccountController } from './configurationController';
import { AGENT_SETTINGS_TIMEOUT_MS } from './agentsSettingsRead';
import type { SettingsApi } from './settingsApi';

const MODELS = {
  data: [
    { modelId: 'gpt-5.2-pro', title: 'GPT-5.2 Pro', provider: 'OpenAI', metadataId: 5 },
    { modelId: 'claude-x', title: 'Claude X', provider: 'Anthropic', metadataId: 9 },
  ],
};
const AGENTS = [
  { organizationId: 1, organizationName: 'Work', agents: [{ id: 11, name: 'Writer', model: 'claude-x', isActive: true }] },
  { organizationId: 2, organizationName: 'My agents', agents: [{ id: 21, name: 'Helper', model: 'gpt-5.2-pro', isActive: true }] },
];

type FakeApi = { [K in keyof SettingsApi]: ReturnType<typeof vi.fn> };

function fakeApi(records: Record<number, object> = { 1: { masterModelId: 9 }, 2: { masterModelId: 5 } }): FakeApi {
  // The service's memory store, shared by the three memory endpoints.
  const memories: Array<{ id: number; name: string; body: string }> = [];
  return {
    authStatus: vi.fn(async () => null),
    models: vi.fn(async () => MODELS),
    agents: vi.fn(async () => AGENTS),
    settings: vi.fn(async (id: number) => records[id] ?? {}),
    putSettings: vi.fn(async (_id: number, fields: object) => fields),
    agentSettings: vi.fn(async () => ({})),
    skills: vi.fn(async () => []),
    billingCredits: vi.fn(async () => ({ balance: 10 })),
    agentMemories: vi.fn(async () => [...memories]),
    addAgentMemory: vi.fn(async (_o: number, _a: number, memory: { name: string; body: string }) => {
      const saved = { id: memories.length + 1, ...memory };
      memories.push(saved);
      return saved;
    }),
    deleteAgentMemory: vi.fn(async (_o: number, _a: number, id: number) => {
      memories.splice(memories.findIndex((m) => m.id === id), 1);
      return null;
    }),
  };
}

interface Harness {
  api: FakeApi;
  store: AccountStore;
  controller: AccountController;
  storage: Map<string, string>;
  successes: string[];
  errors: string[];
  logs: string[];
  signInErrors: string[];
}

function harness(api = fakeApi()): Harness {
  const storage = new Map<string, string>();
  const h = { api, storage, successes: [] as string[], errors: [] as string[], logs: [] as string[], signInErrors: [] as string[] };
  const store = createAccountStore(initialAccountState(initialLanguageState('', null)));
  const controller = createAccountController(store, {
    api: api as unknown as SettingsApi,
    timers: { setTimeout: (f, ms) => setTimeout(f, ms), clearTimeout: (handle) => clearTimeout(handle as number) },
    wait: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
    storage: {
      getItem: (k) => storage.get(k) ?? null,
      setItem: (k, v) => void storage.set(k, v),
      removeItem: (k) => void storage.delete(k),
    },
    notifySuccess: (text) => h.successes.push(text),
    notifyError: (text) => h.errors.push(text),
    log: (message) => h.logs.push(message),
    translate: (_language, key, values) => fillPlaceholders(key, values),
    showSignInError: (text) => h.signInErrors.push(text),
  });
  return { ...h, store, controller };
}

async function signedIn(h: Harness) {
  h.controller.userChanged({ id: '7' });
  await vi.waitFor(() => expect(h.store.get().applied).toBe(true));
  await vi.advanceTimersByTimeAsync(0);
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('main selector', () => {
  it('persists a change 500 ms later into the current project, and forgets it on sign-out', async () => {
    const h = harness();
    await signedIn(h);
    expect(h.store.get().persistedSelectorKey).toBe('2:-1');
    const writer = h.store.get().agents.find((a) => a.agentId === 11)!;
    h.controller.setMainSelector(writer);
    await vi.advanceTimersByTimeAsync(499);
    expect(h.api.putSettings).not.toHaveBeenCalledWith(1, { mainSelectorAgentId: 11 });
    await vi.advanceTimersByTimeAsync(1);
    expect(h.api.putSettings).toHaveBeenCalledWith(1, { mainSelectorAgentId: 11 });
    expect(h.store.get().persistedSelectorKey).toBe('1:11');
    expect(h.store.get().settingsRecords[1].mainSelectorAgentId).toBe(11);

    h.api.putSettings.mockClear();
    h.controller.setMainSelector({ id: 'all', name: 'Consensus' });
    h.controller.setMainSelector(writer);
    await vi.advanceTimersByTimeAsync(1000);
    expect(h.api.putSettings).not.toHaveBeenCalled();

    h.controller.userChanged(null);
    await vi.advanceTimersByTimeAsync(1000);
    expect(h.store.get()).toMatchObject({ persistedSelectorKey: null, applied: false, agents: [] });
    expect(h.store.get().mainSelector.id).toBe('all');
    expect(h.api.putSettings).not.toHaveBeenCalled();
  });

  it('"Manage.." opens the Settings dialog instead of becoming the target', async () => {
    const h = harness();
    await signedIn(h);
    h.controller.setMainSelector({ id: 'manage', name: 'Manage..' });
    expect(h.store.get().mainSelector.id).toBe('auto');
    expect(h.store.get().settings).toMatchObject({ open: true, view: 'main' });
    await vi.advanceTimersByTimeAsync(0);
    expect(h.store.get().billingCredits).toEqual({ balance: 10 });
  });
});

describe('log in again', () => {
  it('sets the flag, shows the text in the sign-in form and ends loading', async () => {
    const api = fakeApi();
    api.agents.mockRejectedValue(new PelkoApiError({ status: 401, body: '', path: '/agents' }));
    const h = harness(api);
    h.controller.userChanged({ id: '7' });
    expect(h.store.get().loading).toBe(true);
    await vi.advanceTimersByTimeAsync(1200);
    await vi.waitFor(() => expect(h.store.get().logInAgain).toBe(true));
    expect(h.signInErrors).toEqual(['Please log in again to continue.']);
    expect(h.store.get().loading).toBe(false);
    expect(h.store.get().catalog.map((m) => m.id)).toContain('gpt-5.2-pro');

    // Signing in again as the same user ends the state and loads again.
    api.agents.mockResolvedValue(AGENTS);
    h.controller.clearLogInAgain();
    expect(h.store.get().logInAgain).toBe(false);
    await vi.waitFor(() => expect(h.store.get().applied).toBe(true));
    expect(h.store.get().agents).toHaveLength(2);
  });
});

describe('master model', () => {
  it('follows the project and writes a missing default once', async () => {
    const h = harness(fakeApi({ 1: {}, 2: { masterModelId: 9 } }));
    await signedIn(h);
    expect(h.store.get().masterModelId).toBe('claude-x');
    h.controller.setCurrentOrganization(1);
    await vi.advanceTimersByTimeAsync(0);
    expect(h.store.get().masterModelId).toBe('gpt-5.2-pro');
    expect(h.storage.get(MASTER_MODEL_STORAGE_KEY)).toBe('gpt-5.2-pro');
    h.controller.setCurrentOrganization(2);
    h.controller.setCurrentOrganization(1);
    await vi.advanceTimersByTimeAsync(0);
    expect(h.api.putSettings.mock.calls.filter(([, f]) => 'masterModelId' in f)).toEqual([[1, { masterModelId: 5 }]]);
  });

  it('a guest gets the built-in catalog and its preferred model', async () => {
    const api = fakeApi();
    api.models.mockRejectedValue(new PelkoApiError({ status: 401, body: '', path: '/models' }));
    const h = harness(api);
    h.controller.userChanged(null);
    await vi.waitFor(() => expect(h.store.get().catalog).toHaveLength(23));
    expect(h.store.get().masterModelId).toBe('gpt-5.2-pro');
    expect(api.agents).not.toHaveBeenCalled();
  });
});

describe('Settings dialog', () => {
  it('puts the snapshot back on close and steps back views on Escape', async () => {
    const h = harness();
    await signedIn(h);
    const before = h.store.get();
    h.controller.openSettings('agent', '1:11');
    h.controller.setMasterModel('something-else');
    h.store.update((s) => ({ agentStates: { ...s.agentStates, '1:11': { enabled: false, instruction: 'x' } } }));
    h.controller.settingsEscape();
    expect(h.store.get().settings).toMatchObject({ open: true, view: 'main', agentId: null });
    h.controller.settingsEscape();
    const after = h.store.get();
    expect(after.settings.open).toBe(false);
    expect(after.masterModelId).toBe(before.snapshot!.masterModelId);
    expect(after.agentStates['1:11']).toEqual({ enabled: true, instruction: 'x' });
  });

  it('saves a chosen language to the current project, and only locally when signed out', async () => {
    const h = harness();
    await signedIn(h);
    await h.controller.chooseLanguage('RU');
    expect(h.store.get().language).toMatchObject({ interfaceLanguage: 'ru', explicitLanguage: 'ru' });
    expect(h.api.putSettings).toHaveBeenCalledWith(2, { userLanguage: 'ru' });
    expect(h.store.get().snapshot?.language).toBe('ru');
    // A new language reads the configuration again.
    await vi.waitFor(() => expect(h.api.agents).toHaveBeenCalledTimes(2));
    expect(h.store.get().language.interfaceLanguage).toBe('ru');
    await h.controller.chooseLanguage('xx');
    expect(h.store.get().language.interfaceLanguage).toBe('ru');

    h.api.putSettings.mockRejectedValueOnce(new Error('HTTP 500'));
    await h.controller.chooseLanguage('de');
    expect(h.errors).toEqual(['Could not save settings. Please try again.']);
    expect(h.store.get().language.interfaceLanguage).toBe('de');

    const guest = harness();
    guest.controller.userChanged(null);
    await guest.controller.chooseLanguage('fr');
    expect(guest.store.get().language.interfaceLanguage).toBe('fr');
    expect(guest.api.putSettings).not.toHaveBeenCalled();
  });

  it('reads agent settings within 15 s and folds the answer into the entry', async () => {
    const h = harness();
    await signedIn(h);
    const writer = h.store.get().agents.find((a) => a.agentId === 11)!;
    h.api.agentSettings.mockResolvedValueOnce({ name: 'Editor', model: 'gpt-5.2-pro' });
    await h.controller.readAgentSettings(writer);
    expect(h.store.get().agents.find((a) => a.agentId === 11)).toMatchObject({
      name: 'Editor',
      prompt: null,
      backendModel: 'gpt-5.2-pro',
      modelTitle: 'GPT-5.2 Pro',
    });

    h.api.agentSettings.mockReturnValueOnce(new Promise(() => {}));
    const pending = h.controller.readAgentSettings(writer);
    await vi.advanceTimersByTimeAsync(AGENT_SETTINGS_TIMEOUT_MS);
    await pending;
    expect(h.errors).toEqual(['Failed to load agent settings']);
    expect(h.logs).toContain('[CommandInput] Failed to load agent settings:');
  });
});

describe('Save to memory', () => {
  const noAgentChat = { model: { id: 'auto' as const, name: 'Auto' }, agentId: 'auto', organizationId: null };

  it('stores the snippet on the account service for the first available agent and lists it', async () => {
    const h = harness();
    await signedIn(h);
    await h.controller.saveToMemory('  Remember the blue door code  ', noAgentChat);
    expect(h.successes).toEqual(['No agent selected. Saving memory to Helper.', 'Memory saved']);
    expect(h.api.addAgentMemory).toHaveBeenCalledWith(2, 21, { name: 'Remember the blue', body: 'Remember the blue door code' });
    expect(h.store.get().settings).toMatchObject({ open: true, view: 'snippet', agentId: '2:21' });
    expect(h.store.get().snippetStatus).toBe('saved');
    await vi.waitFor(() => expect(h.api.agentMemories).toHaveBeenCalledWith(2, 21));
    await vi.waitFor(() => expect(h.store.get().memories['2:21'].loading).toBe(false));
    expect(h.store.get().memories['2:21'].items.map((m) => m.body)).toEqual(['Remember the blue door code']);

    const helper = h.store.get().agents.find((a) => a.agentId === 21)!;
    await h.controller.deleteMemory(helper, 1);
    expect(h.api.deleteAgentMemory).toHaveBeenCalledWith(2, 21, 1);
    expect(h.store.get().memories['2:21'].items).toEqual([]);
  });

  it("saves to the chat's own agent without the notice, and reports failures", async () => {
    const h = harness();
    await signedIn(h);
    const writer = h.store.get().agents.find((a) => a.agentId === 11)!;
    h.api.addAgentMemory.mockRejectedValueOnce(new Error('HTTP 500'));
    await h.controller.saveToMemory('note', { model: writer, agentId: writer.id });
    expect(h.api.addAgentMemory).toHaveBeenCalledWith(1, 11, { name: 'note', body: 'note' });
    expect(h.successes).toEqual([]);
    expect(h.errors).toEqual(['Failed to save memory']);
    expect(h.store.get().snippetStatus).toBe('failed');
  });

  it('refuses an empty text and a chat with no usable agent', async () => {
    const h = harness();
    h.controller.userChanged(null);
    await h.controller.saveToMemory('   ', noAgentChat);
    await h.controller.saveToMemory('text', noAgentChat);
    expect(h.errors).toEqual(['Nothing to save to memory.', 'Open an agent chat to save this message to memory.']);
    expect(h.api.addAgentMemory).not.toHaveBeenCalled();
  });
});
