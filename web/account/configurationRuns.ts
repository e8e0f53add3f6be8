// The runs that fill the store: the configuration load of a signed-in user
// (the last run to finish wins), the skill list, and the signed-out state.
import { loadModule } from '../bootstrap/moduleLoader';
import { configurationLoaded } from '../i18n/languageState';
import { preferredDefaultModel } from '../pricing/catalogLookup';
import { parseSkills } from './agentsSkills';
import type { AccountContext } from './configurationContext';
import type { LoadedConfiguration } from './configurationLoad';
import type { MasterModel } from './configurationMasterModel';
import type { MainSelectorWrites } from './mainSelectorWrites';

export interface ConfigurationRuns {
  reload(): Promise<void>;
  /** True while a finished run applies, so its own language change starts no new run. */
  applying(): boolean;
  loadSkills(): Promise<void>;
  signedOut(): Promise<void>;
}

export function createConfigurationRuns(
  ctx: AccountContext,
  master: MasterModel,
  selectorWrites: MainSelectorWrites,
): ConfigurationRuns {
  const { store, env } = ctx;
  let activeRuns = 0;
  let applyingLoad = false;
  const clipboardHandedTo = new Set<string>();
  const stillFor = (userId: string) => !ctx.disposed && ctx.user?.id === userId;

  const apply = (c: LoadedConfiguration, startedFor: string) => {
    // Set first, so the project rule sees the loaded master model.
    if (c.masterModelId !== null) master.set(c.masterModelId);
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
      master.writeDefault(c.defaultMasterModelWrite.organizationId, c.defaultMasterModelWrite.metadataId);
    }
    if (c.pinnedChatIds) env.receivePins?.(c.pinnedChatIds);
    if (c.clipboardHistory && !clipboardHandedTo.has(startedFor)) {
      clipboardHandedTo.add(startedFor);
      env.receiveClipboardHistory?.(c.clipboardHistory);
    }
  };

  const reload = async () => {
    if (!ctx.user) return;
    const startedFor = ctx.user.id;
    activeRuns += 1;
    store.update({ loading: true });
    try {
      // The load's code comes with the first signed-in start, not with the page.
      const loader = await loadModule('configurationLoad', () => import('./configurationLoad')).catch((error: unknown) => {
        env.log('[CommandInput] Failed to load pelko config:', error);
        return undefined;
      });
      if (!loader || !stillFor(startedFor)) return;
      const state = store.get();
      const result = await loader.loadConfiguration(
        { api: env.api, wait: env.wait, loadRows: env.loadRows },
        {
          previousOrganizationId: state.applied ? ctx.currentOrg(state) : null,
          signedIn: true,
          language: state.language,
          defaultsWritten: state.defaultsWritten,
        },
      );
      if (!stillFor(startedFor)) return;
      if (result.kind === 'applied') apply(result.configuration, startedFor);
      else if (result.kind === 'logInAgain') {
        store.update({ catalog: result.catalog, providerIcons: result.providerIcons, logInAgain: true });
        env.showSignInError?.(ctx.t('Please log in again to continue.'));
      } else if (result.kind === 'failed') {
        env.log('[CommandInput] Failed to load pelko config:', result.error);
      }
    } finally {
      activeRuns -= 1;
      if (!ctx.disposed) store.update({ loading: activeRuns > 0 });
    }
  };

  const loadSkills = async () => {
    const forUser = ctx.user?.id ?? null;
    if (forUser === null) {
      store.update({ skills: [] });
      return;
    }
    try {
      const skills = parseSkills(await env.api.skills());
      if (stillFor(forUser)) store.update({ skills });
    } catch (error) {
      env.log('[CommandInput] Failed to load skills:', error);
      if (stillFor(forUser)) store.update({ skills: [] });
    }
  };

  const signedOut = async () => {
    selectorWrites.cancel();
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
    const stillGuest = () => !ctx.disposed && ctx.user === null;
    if (!catalogLoader || !stillGuest()) return;
    const catalog = await catalogLoader.loadModelCatalog((options) => env.api.models(options), env.loadRows);
    if (!stillGuest()) return;
    store.update({ catalog });
    if (!store.get().masterModelId) {
      const model = preferredDefaultModel(catalog) ?? catalog[0];
      if (model) master.set(model.id);
    }
  };

  return { reload, applying: () => applyingLoad, loadSkills, signedOut };
}
