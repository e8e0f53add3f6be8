// Runs the account configuration against the store: follows the signed-in user
// and puts together the parts that load, follow, persist and act. Every outside
// effect comes in through `env`.
import type { PlaceholderValues } from '../i18n/translate';
import type { AccountState, AccountStore } from './accountStore';
import type { AgentEntry } from './agents';
import { createAgentActions, type MemoryChat } from './agentActions';
import {
  createAccountContext,
  isAgentEntry,
  type AccountEnvironment,
  type SignedInUser,
} from './configurationContext';
import { followDetectedLanguages, followStore } from './configurationFollowers';
import { createMasterModel, readStoredMasterModel } from './configurationMasterModel';
import { createConfigurationRuns } from './configurationRuns';
import type { MainSelector } from './configurationSelectors';
import { createMainSelectorWrites } from './mainSelectorWrites';
import { createSettingsActions } from './settingsActions';
import type { SettingsView } from './settingsDialogState';
import { LISTENABLE_KEY, MUTED_KEY, readLocalFlag } from './settingsLocalFlags';

export type { AccountEnvironment, AccountStorage, SignedInUser } from './configurationContext';
export { MASTER_MODEL_STORAGE_KEY } from './configurationMasterModel';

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
  saveToMemory(text: string, chat: MemoryChat): Promise<void>;
  loadMemories(agent: AgentEntry): Promise<void>;
  deleteMemory(agent: AgentEntry, memoryId: number | string): Promise<void>;
  t(key: string, values?: PlaceholderValues | null): string;
  dispose(): void;
}

export function createAccountController(store: AccountStore, env: AccountEnvironment): AccountController {
  const ctx = createAccountContext(store, env);
  store.update({
    masterModelId: readStoredMasterModel(ctx),
    muted: readLocalFlag(env.storage, MUTED_KEY),
    listenable: readLocalFlag(env.storage, LISTENABLE_KEY),
  });

  const master = createMasterModel(ctx);
  const selectorWrites = createMainSelectorWrites(ctx);
  const runs = createConfigurationRuns(ctx, master, selectorWrites);
  const settings = createSettingsActions(ctx, master);
  const agents = createAgentActions(ctx);
  const stopFollowingStore = followStore(ctx, { master, selectorWrites, runs });
  const stopFollowingLanguages = followDetectedLanguages(ctx);

  const controller: AccountController = {
    t: ctx.t,
    ...settings,
    ...agents,
    userChanged(next) {
      const previous = ctx.user;
      ctx.user = next;
      if (next === null) {
        void runs.signedOut();
        void runs.loadSkills();
        return;
      }
      if (previous?.id !== next.id) {
        store.update({ signedIn: true, applied: false, persistedSelectorKey: null });
        if (previous === null && store.get().mainSelector.id === 'all' && !store.get().applied) {
          store.update({ mainSelector: { id: 'auto', name: 'Auto' } });
        }
      }
      void runs.reload();
      void runs.loadSkills();
    },
    reload: runs.reload,
    clearLogInAgain() {
      if (!store.get().logInAgain) return;
      store.update({ logInAgain: false });
      // The same user signed in again: nothing else starts a new run.
      if (ctx.user !== null) void runs.reload();
    },
    setMainSelector(selector) {
      if (selector.id === 'manage') {
        settings.openSettings('main');
        return;
      }
      const update: Partial<AccountState> = { mainSelector: selector };
      if (isAgentEntry(selector)) update.chosenOrganizationId = selector.organizationId;
      store.update(update);
    },
    setCurrentOrganization(organizationId) {
      store.update({ chosenOrganizationId: organizationId });
    },
    setMasterModel: master.choose,
    dispose() {
      ctx.disposed = true;
      selectorWrites.cancel();
      stopFollowingStore();
      stopFollowingLanguages();
    },
  };
  return controller;
}
