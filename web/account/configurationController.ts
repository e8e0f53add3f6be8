// Runs the account configuration against the store: loads and applies it,
// follows the signed-in user, persists the user's choices, and performs the
// Settings dialog's actions. Every outside effect comes in through `env`.
import { loadModule } from '../bootstrap/moduleLoader';
import type { Chat } from '../records/chats';
import type { ChatModel } from '../records/targets';
import {
  configurationLoaded,
  languageChosen,
  languageDetected,
  runLanguageEffects,
  settingsClosed,
  type LanguageEffectEnvironment,
} from '../i18n/languageState';
import { supportedLanguageOrNull, type LanguageCode } from '../i18n/languages';
import type { PlaceholderValues } from '../i18n/translate';
import type { BuiltInRowsLoader } from '../pricing/catalogLoader';
import { preferredDefaultModel } from '../pricing/catalogLookup';
import type { AccountState, AccountStore } from './accountStore';
import type { AgentEntry } from './agents';
import { parseSkills } from './agentsSkills';
import { readAgentSettingsWithin, withAgentSettings } from './agentsSettingsRead';
import { isCancellation } from './apiError';
import { agentModelFallback } from './configurationRules';
import {
  currentOrganizationId,
  enabledAgents,
  selectorCode,
  type MainSelector,
} from './configurationSelectors';
import { parseAgentMemories, parseAgentMemory, type SettingsApi } from './settingsApi';
import {
  closeSettings,
  escapeSettings,
  memorySnippetFrom,
  openSettings,
  type SettingsView,
} from './settingsDialogState';
import { LISTENABLE_KEY, MUTED_KEY, readLocalFlag, writeLocalFlag } from './settingsLocalFlags';
import { finiteOrNull, withRecordFields, type SettingsRecord } from './settingsRecords';
import {
  answeredSelectorCode,
  createSelectorPersistence,
  type Timers,
} from './settingsSelectorPersistence';

export const MASTER_MODEL_STORAGE_KEY = 'pelko:pelko:master-model-id:v1';

export type AccountStorage = Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;

export interface AccountEnvironment {
  api: SettingsApi;
  timers: Timers;
  wait(ms: number): Promise<void>;
  storage: AccountStorage | null;
  notifySuccess(text: string): void;
  notifyError(text: string): void;
  log(message: string, error: unknown): void;
  translate(language: unknown, key: string, values?: PlaceholderValues | null): string;
  /** Loads the interface table of a language (its own chunk). */
  loadLanguage?(language: LanguageCode): Promise<unknown>;
  language?: Omit<LanguageEffectEnvironment, 'storage' | 'persistUserLanguage'>;
  loadRows?: BuiltInRowsLoader;
  /** The sign-in form's error text, for the log-in-again state. */
  showSignInError?(text: string): void;
  /** The first settings record's pins, for the chat list. */
  receivePins?(ids: unknown[]): void;
  /** The stored clipboard history, once per signed-in user. */
  receiveClipboardHistory?(items: unknown[]): void;
  /** Leaves the chat list's search mode before the dialog opens on an agent. */
  leaveSearchMode?(): void;
}

export interface SignedInUser {
  id: string;
}

export interface AccountController {
  /** The start-up check ended, or the signed-in user changed: null for a guest. */
  userChanged(user: SignedInUser | null): void;
  reload(): Promise<void>;
  /** A completed sign-in ends the log-in-again state and, after one, reads the configuration again. */
  clearLogInAgain(): void;
  setMainSelector(selector: MainSelector): void;
  setCurrentOrganization(organizationId: number | null): void;
  setMasterModel(modelId: string | null): void;
  setMuted(value: boolean): void;
  setListenable(value: boolean): void;
  openSettings(view?: SettingsView, agentId?: string | null): void;
  closeSettings(): void;
  /** Escape inside the dialog: one view back, or closed at the main view. */
  settingsEscape(): void;
  chooseLanguage(code: string): Promise<void>;
  openAgentSettings(agent: AgentEntry): void;
  readAgentSettings(agent: AgentEntry): Promise<void>;
  saveToMemory(text: string, chat: Pick<Chat, 'model' | 'agentId'> & { organizationId?: number | null }): Promise<void>;
  loadMemories(agent: AgentEntry): Promise<void>;
  deleteMemory(agent: AgentEntry, memoryId: number | string): Promise<void>;
  t(key: string, values?: PlaceholderValues | null): string;
  dispose(): void;
}

const isAgentEntry = (model: ChatModel | null | undefined): model is AgentEntry =>
  !!model && 'agentId' in model && typeof (model as AgentEntry).agentId === 'number';

export function createAccountController(store: AccountStore, env: AccountEnvironment): AccountController {
  let disposed = false;
  let user: SignedInUser | null = null;
  let activeRuns = 0;
  // Set while a finished run applies, so its own language change starts no new run.
  let applyingLoad = false;
  const clipboardHandedTo = new Set<string>();
  const t = (key: string, values?: PlaceholderValues | null) => env.translate(store.get().language.interfaceLanguage, key, values);
  const currentOrg = (state: AccountState = store.get()) =>
    currentOrganizationId(state.chosenOrganizationId, state.organizations, state.agents);

  // ---- local values ----
  const readMaster = (): string | null => {
    try {
      const value = env.storage?.getItem(MASTER_MODEL_STORAGE_KEY);
      return value ? value : null;
    } catch {
      return null;
    }
  };
  store.update({
    masterModelId: readMaster(),
    muted: readLocalFlag(env.storage, MUTED_KEY),
    listenable: readLocalFlag(env.storage, LISTENABLE_KEY),
  });

  // ---- default master model ----
  const writeDefaultMasterModel = (organizationId: number, metadataId: number) => {
    const state = store.get();
    store.update({
      defaultsWritten: new Set([...state.defaultsWritten, organizationId]),
      settingsRecords: withRecordFields(state.settingsRecords, organizationId, { masterModelId: metadataId }),
    });
    env.api.putSettings(organizationId, { masterModelId: metadataId }).catch((error: unknown) => {
      env.log('[CommandInput] Failed to persist default master model:', error);
      const written = new Set(store.get().defaultsWritten);
      written.delete(organizationId);
      store.update({ defaultsWritten: written });
    });
  };

  // ---- main selector persistence ----
  const persistence = createSelectorPersistence({
    timers: env.timers,
    put: ({ organizationId, code }) => env.api.putSettings(organizationId, { mainSelectorAgentId: code }),
    onPersisted: (write, answer) => {
      if (disposed) return;
      const state = store.get();
      store.update({
        persistedSelectorKey: write.key,
        settingsRecords: withRecordFields(state.settingsRecords, write.organizationId, {
          mainSelectorAgentId: answeredSelectorCode(answer, write.code),
        }),
      });
    },
    onFailure: (error) => env.log('[CommandInput] Failed to persist main selector position:', error),
  });

  const considerSelectorPersistence = (state: AccountState) => {
    if (!state.signedIn || !state.applied || state.mainSelector.id === 'manage') return;
    const organizationId = currentOrg(state);
    const code = selectorCode(state.mainSelector);
    if (organizationId === null || code === null) return;
    const key = `${organizationId}:${code}`;
    if (key === state.persistedSelectorKey) {
      persistence.cancel();
      return;
    }
    persistence.schedule({ organizationId, code, key });
  };

  // ---- master model follows the organization ----
  const followOrganization = (state: AccountState) => {
    const organizationId = currentOrg(state);
    if (organizationId === null || !state.applied) return;
    const stored = finiteOrNull(state.settingsRecords[organizationId]?.masterModelId);
    let next: string | null;
    const own = stored !== null ? state.catalog.find((m) => m.metadataId === stored) : undefined;
    if (own) next = own.id;
    else {
      const preferred = preferredDefaultModel(state.catalog);
      if (preferred) {
        next = preferred.id;
        if (
          state.signedIn &&
          stored === null &&
          preferred.metadataId !== null &&
          !state.defaultsWritten.has(organizationId)
        ) {
          writeDefaultMasterModel(organizationId, preferred.metadataId);
        }
      } else next = agentModelFallback(organizationId, state.agents);
    }
    if (next !== null && next !== store.get().masterModelId) setMaster(next);
  };

  const setMaster = (modelId: string | null) => {
    store.update({ masterModelId: modelId });
    try {
      if (modelId) env.storage?.setItem(MASTER_MODEL_STORAGE_KEY, modelId);
      else env.storage?.removeItem(MASTER_MODEL_STORAGE_KEY);
    } catch (error) {
      env.log('[CommandInput] Failed to store master model:', error);
    }
  };

  let seen = store.get();
  const unsubscribe = store.subscribe(() => {
    const state = store.get();
    const before = seen;
    seen = state;
    if (
      state.chosenOrganizationId !== before.chosenOrganizationId ||
      state.catalog !== before.catalog ||
      state.agents !== before.agents ||
      state.settingsRecords !== before.settingsRecords ||
      state.organizations !== before.organizations
    ) {
      followOrganization(state);
    }
    const latest = store.get();
    if (
      latest.mainSelector !== before.mainSelector ||
      currentOrg(latest) !== currentOrg(before) ||
      latest.applied !== before.applied
    ) {
      considerSelectorPersistence(latest);
    }
    if (latest.language.interfaceLanguage !== before.language.interfaceLanguage) {
      env.loadLanguage?.(latest.language.interfaceLanguage).catch((error: unknown) => {
        env.log('[Pelko] Failed to load interface language:', error);
      });
      // The configuration is read again in the new language.
      if (user !== null && !applyingLoad) void reload();
    }
  });

  // Another part of the page announced a detected language.
  const stopLanguageEvents = (() => {
    const target = env.language?.eventTarget;
    if (!target) return () => {};
    const listener = (event: Event) => {
      const detail = (event as CustomEvent<{ language?: unknown } | null>).detail;
      const next = languageDetected(store.get().language, detail?.language).state;
      if (next !== store.get().language) store.update({ language: next });
    };
    target.addEventListener('pelko-language-detected', listener);
    return () => target.removeEventListener('pelko-language-detected', listener);
  })();

  // ---- configuration load ----
  const reload = async () => {
    if (!user) return;
    const startedFor = user.id;
    activeRuns += 1;
    store.update({ loading: true });
    try {
      // The load's code comes with the first signed-in start, not with the page.
      const loader = await loadModule('configurationLoad', () => import('./configurationLoad')).catch((error: unknown) => {
        env.log('[CommandInput] Failed to load pelko config:', error);
        return undefined;
      });
      if (!loader || disposed || user?.id !== startedFor) return;
      const { loadConfiguration } = loader;
      const state = store.get();
      const result = await loadConfiguration(
        { api: env.api, wait: env.wait, loadRows: env.loadRows },
        {
          previousOrganizationId: state.applied ? currentOrg(state) : null,
          signedIn: true,
          language: state.language,
          defaultsWritten: state.defaultsWritten,
        },
      );
      if (disposed || user?.id !== startedFor) return;
      if (result.kind === 'applied') {
        const c = result.configuration;
        // Set first, so the project rule below sees the loaded master model.
        if (c.masterModelId !== null) setMaster(c.masterModelId);
        applyingLoad = true;
        try {
          store.update({
            organizations: c.organizations,
            agents: c.agents,
            catalog: c.catalog,
            providerIcons: c.providerIcons,
            settingsRecords: c.settingsRecords,
            // Settled against the language as it is now: the user may have chosen one meanwhile.
          language: configurationLoaded(store.get().language, c.userLanguages).state,
            consensusPrompt: c.consensusPrompt,
            agentStates: c.agentStates,
            snapshot: c.snapshot,
            chosenOrganizationId: c.currentOrganizationId,
            mainSelector: c.mainSelector,
            persistedSelectorKey: c.persistedSelectorKey,
            applied: true,
            logInAgain: false,
          });
        } finally {
          applyingLoad = false;
        }
        if (c.defaultMasterModelWrite) {
          writeDefaultMasterModel(c.defaultMasterModelWrite.organizationId, c.defaultMasterModelWrite.metadataId);
        }
        if (c.pinnedChatIds) env.receivePins?.(c.pinnedChatIds);
        if (c.clipboardHistory && !clipboardHandedTo.has(startedFor)) {
          clipboardHandedTo.add(startedFor);
          env.receiveClipboardHistory?.(c.clipboardHistory);
        }
      } else if (result.kind === 'logInAgain') {
        store.update({ catalog: result.catalog, providerIcons: result.providerIcons, logInAgain: true });
        env.showSignInError?.(t('Please log in again to continue.'));
      } else if (result.kind === 'failed') {
        env.log('[CommandInput] Failed to load pelko config:', result.error);
      }
    } finally {
      activeRuns -= 1;
      if (!disposed) store.update({ loading: activeRuns > 0 });
    }
  };

  const loadSkills = async () => {
    const forUser = user?.id ?? null;
    if (forUser === null) {
      store.update({ skills: [] });
      return;
    }
    try {
      const skills = parseSkills(await env.api.skills());
      if (!disposed && user?.id === forUser) store.update({ skills });
    } catch (error) {
      env.log('[CommandInput] Failed to load skills:', error);
      if (!disposed && user?.id === forUser) store.update({ skills: [] });
    }
  };

  const signedOutPath = async () => {
    persistence.cancel();
    store.update({
      signedIn: false,
      organizations: [],
      agents: [],
      settingsRecords: {},
      skills: [],
      providerIcons: {},
      applied: false,
      logInAgain: store.get().logInAgain,
      snapshot: null,
      chosenOrganizationId: null,
      mainSelector: { id: 'all', name: 'Consensus' },
      persistedSelectorKey: null,
      agentStates: {},
      memories: {},
    });
    // The catalog's building comes with the catalog, after the first paint.
    const catalogLoader = await loadModule('catalogLoader', () => import('../pricing/catalogLoader')).catch((error: unknown) => {
      env.log('[CommandInput] Failed to load the model catalog:', error);
      return undefined;
    });
    if (!catalogLoader || disposed || user !== null) return;
    const catalog = await catalogLoader.loadModelCatalog((options) => env.api.models(options), env.loadRows);
    if (disposed || user !== null) return;
    store.update({ catalog });
    if (!store.get().masterModelId) {
      const model = preferredDefaultModel(catalog) ?? catalog[0];
      if (model) setMaster(model.id);
    }
  };

  // ---- memories ----
  const updateMemories = (agentEntryId: string, change: Partial<AccountState['memories'][string]>) => {
    const memories = store.get().memories;
    const current = memories[agentEntryId] ?? { loading: false, items: [], error: '' };
    store.update({ memories: { ...memories, [agentEntryId]: { ...current, ...change } } });
  };

  const loadMemories = async (agent: AgentEntry) => {
    updateMemories(agent.id, { loading: true, error: '' });
    try {
      const items = parseAgentMemories(await env.api.agentMemories(agent.organizationId, agent.agentId));
      if (!disposed) updateMemories(agent.id, { loading: false, items });
    } catch (error) {
      if (disposed) return;
      env.log('[CommandInput] Failed to load agent memories:', error);
      updateMemories(agent.id, { loading: false, error: t('Failed to load memories') });
    }
  };

  const readAgentSettings = async (agent: AgentEntry) => {
    try {
      const answer = await readAgentSettingsWithin(
        env.api.agentSettings(agent.organizationId, agent.agentId),
        env.timers,
      );
      if (disposed) return;
      const state = store.get();
      store.update({
        agents: withAgentSettings(
          state.agents,
          agent.organizationId,
          agent.agentId,
          answer,
          state.catalog,
          state.providerIcons,
        ),
      });
    } catch (error) {
      if (disposed || isCancellation(error)) return;
      env.log('[CommandInput] Failed to load agent settings:', error);
      env.notifyError(t('Failed to load agent settings'));
    }
  };

  const refreshBillingCredits = () => {
    env.api.billingCredits().then(
      (record) => {
        if (!disposed) store.update({ billingCredits: record });
      },
      (error: unknown) => {
        env.log('[CommandInput] Failed to load billing credits:', error);
        if (!disposed) store.update({ billingCredits: null });
      },
    );
  };

  const controller: AccountController = {
    t,
    userChanged(next) {
      const previous = user;
      user = next;
      if (next === null) {
        void signedOutPath();
        void loadSkills();
        return;
      }
      if (previous?.id !== next.id) {
        store.update({ signedIn: true, applied: false, persistedSelectorKey: null });
        if (previous === null && store.get().mainSelector.id === 'all' && !store.get().applied) {
          store.update({ mainSelector: { id: 'auto', name: 'Auto' } });
        }
      }
      void reload();
      void loadSkills();
    },
    reload,
    clearLogInAgain() {
      if (!store.get().logInAgain) return;
      store.update({ logInAgain: false });
      // The same user signed in again: nothing else starts a new run.
      if (user !== null) void reload();
    },
    setMainSelector(selector) {
      if (selector.id === 'manage') {
        controller.openSettings('main');
        return;
      }
      const update: Partial<AccountState> = { mainSelector: selector };
      if (isAgentEntry(selector)) update.chosenOrganizationId = selector.organizationId;
      store.update(update);
    },
    setCurrentOrganization(organizationId) {
      store.update({ chosenOrganizationId: organizationId });
    },
    setMasterModel(modelId) {
      setMaster(modelId);
      // A model that only one agent anywhere uses takes its project along.
      if (!modelId) return;
      const state = store.get();
      const organizationId = currentOrg(state);
      const matches = (a: AgentEntry) => a.backendModel === modelId || a.name === modelId;
      if (state.agents.some((a) => a.organizationId === organizationId && matches(a))) return;
      const owners = state.agents.filter(matches);
      if (owners.length === 1) store.update({ chosenOrganizationId: owners[0].organizationId });
    },
    setMuted(value) {
      writeLocalFlag(env.storage, MUTED_KEY, value);
      store.update({ muted: value });
    },
    setListenable(value) {
      writeLocalFlag(env.storage, LISTENABLE_KEY, value);
      store.update({ listenable: value });
    },
    openSettings(view = 'main', agentId = null) {
      const state = store.get();
      store.update({ settings: openSettings(state.settings, { view, agentId }) });
      if (view === 'main' && user !== null) refreshBillingCredits();
    },
    closeSettings() {
      const state = store.get();
      const snapshot = state.snapshot;
      const update: Partial<AccountState> = { settings: closeSettings(), snippetStatus: null };
      if (snapshot) {
        update.consensusPrompt = snapshot.consensusPrompt;
        const agentStates: Record<string, { enabled: boolean; instruction: string }> = {};
        for (const agent of state.agents) {
          agentStates[agent.id] = {
            ...(state.agentStates[agent.id] ?? { instruction: agent.prompt ?? '' }),
            enabled: snapshot.enabledAgentIds.includes(agent.agentId),
          };
        }
        update.agentStates = agentStates;
        update.language = settingsClosed(state.language, snapshot.language).state;
        if (snapshot.organizationId !== null) {
          update.settingsRecords = withRecordFields(state.settingsRecords, snapshot.organizationId, {
            enabledAgentIds: snapshot.enabledAgentIds,
            consensusPrompt: snapshot.consensusPrompt,
            userLanguage: snapshot.language,
          });
        }
      }
      store.update(update);
      if (snapshot) setMaster(snapshot.masterModelId);
    },
    settingsEscape() {
      const next = escapeSettings(store.get().settings);
      if (next === null) controller.closeSettings();
      else store.update({ settings: next });
    },
    async chooseLanguage(code) {
      const language = supportedLanguageOrNull(code);
      if (language === null) return;
      const state = store.get();
      const addressHasLang = (() => {
        try {
          return env.language ? new URL(env.language.location.href).searchParams.has('lang') : false;
        } catch {
          return false;
        }
      })();
      const transition = languageChosen(state.language, language, addressHasLang);
      if (env.language) runLanguageEffects(transition.effects, { ...env.language, storage: env.storage });
      store.update({ language: transition.state });
      const organizationId = currentOrg();
      if (organizationId === null) return;
      store.update({
        settingsRecords: withRecordFields(store.get().settingsRecords, organizationId, { userLanguage: language }),
      });
      if (user === null) return;
      try {
        const answer = (await env.api.putSettings(organizationId, { userLanguage: language })) as SettingsRecord | null;
        const answered = supportedLanguageOrNull(answer?.userLanguage) ?? language;
        const now = store.get();
        store.update({
          settingsRecords: withRecordFields(now.settingsRecords, organizationId, { userLanguage: answered }),
          snapshot:
            now.snapshot && now.snapshot.organizationId === organizationId
              ? { ...now.snapshot, language: answered }
              : now.snapshot,
        });
      } catch (error) {
        env.log('[Pelko] Failed to save language setting:', error);
        env.notifyError(t('Could not save settings. Please try again.'));
      }
    },
    openAgentSettings(agent) {
      env.leaveSearchMode?.();
      store.update({ settings: openSettings(store.get().settings, { view: 'agent', agentId: agent.id }) });
      void readAgentSettings(agent);
      void loadMemories(agent);
    },
    readAgentSettings,
    async saveToMemory(text, chat) {
      const body = text.trim();
      if (!body) {
        env.notifyError(t('Nothing to save to memory.'));
        return;
      }
      const state = store.get();
      const available = enabledAgents(state.agents, state.agentStates, state.settingsRecords);
      let agent: AgentEntry | undefined;
      if (isAgentEntry(chat.model)) {
        const model = chat.model;
        agent = state.agents.find((a) => a.id === model.id) ?? model;
      } else if (typeof chat.agentId === 'string' && /^\d+:\d+$/.test(chat.agentId)) {
        agent = state.agents.find((a) => a.id === chat.agentId);
      }
      const ownAgent = agent !== undefined;
      if (!agent) {
        const organizationId = chat.organizationId ?? currentOrg(state);
        agent = available.find((a) => a.organizationId === organizationId) ?? available[0];
      }
      if (!agent) {
        env.notifyError(t('Open an agent chat to save this message to memory.'));
        return;
      }
      if (!ownAgent) {
        env.notifySuccess(
          t('No agent selected. Saving memory to {agent}.', {
            agent: agent.name || agent.organizationName || t('agent'),
          }),
        );
      }
      env.leaveSearchMode?.();
      const snippet = memorySnippetFrom(body, t('Memory snippet'));
      store.update({
        settings: { ...openSettings(store.get().settings, { view: 'snippet', agentId: agent.id, snippet }) },
        snippetStatus: 'saving',
      });
      void readAgentSettings(agent);
      const target = agent;
      try {
        const saved = parseAgentMemory(
          await env.api.addAgentMemory(target.organizationId, target.agentId, snippet),
        );
        if (disposed) return;
        const list = store.get().memories[target.id]?.items ?? [];
        updateMemories(target.id, { items: saved ? [saved, ...list.filter((m) => m.id !== saved.id)] : list });
        if (store.get().settings.snippet === snippet) store.update({ snippetStatus: 'saved' });
        env.notifySuccess(t('Memory saved'));
        // The service's list is the truth; the saved entry shows until it answers.
        void loadMemories(target);
      } catch (error) {
        if (disposed) return;
        env.log('[CommandInput] Failed to save memory:', error);
        if (store.get().settings.snippet === snippet) store.update({ snippetStatus: 'failed' });
        env.notifyError(t('Failed to save memory'));
      }
    },
    loadMemories,
    async deleteMemory(agent, memoryId) {
      try {
        await env.api.deleteAgentMemory(agent.organizationId, agent.agentId, memoryId);
        if (disposed) return;
        const list = store.get().memories[agent.id]?.items ?? [];
        updateMemories(agent.id, { items: list.filter((m) => m.id !== memoryId) });
      } catch (error) {
        if (disposed) return;
        env.log('[CommandInput] Failed to delete memory:', error);
        env.notifyError(t('Failed to delete memory'));
      }
    },
    dispose() {
      disposed = true;
      persistence.cancel();
      unsubscribe();
      stopLanguageEvents();
    },
  };
  return controller;
}
