// The Settings dialog's actions: opening and closing it (closing puts the live
// values back to the snapshot), stepping back, choosing the language; and the
// two local flags.
import { languageChosen, runLanguageEffects, settingsClosed } from '../i18n/languageState';
import { supportedLanguageOrNull, type LanguageCode } from '../i18n/languages';
import type { AccountState } from './accountStore';
import type { AccountContext } from './configurationContext';
import type { MasterModel } from './configurationMasterModel';
import { closeSettings, escapeSettings, openSettings, type SettingsView } from './settingsDialogState';
import { LISTENABLE_KEY, MUTED_KEY, writeLocalFlag } from './settingsLocalFlags';
import { withRecordFields, type SettingsRecord } from './settingsRecords';

export interface SettingsActions {
  openSettings(view?: SettingsView, agentId?: string | null): void;
  closeSettings(): void;
  /** Escape inside the dialog: one view back, or closed at the main view. */
  settingsEscape(): void;
  chooseLanguage(code: string): Promise<void>;
  setMuted(value: boolean): void;
  setListenable(value: boolean): void;
}

/** The live values put back to the snapshot taken at the last load. */
function snapshotRestore(state: AccountState): Partial<AccountState> {
  const snapshot = state.snapshot;
  if (!snapshot) return {};
  const agentStates: Record<string, { enabled: boolean; instruction: string }> = {};
  for (const agent of state.agents) {
    agentStates[agent.id] = {
      ...(state.agentStates[agent.id] ?? { instruction: agent.prompt ?? '' }),
      enabled: snapshot.enabledAgentIds.includes(agent.agentId),
    };
  }
  const update: Partial<AccountState> = {
    consensusPrompt: snapshot.consensusPrompt,
    agentStates,
    language: settingsClosed(state.language, snapshot.language).state,
  };
  if (snapshot.organizationId !== null) {
    update.settingsRecords = withRecordFields(state.settingsRecords, snapshot.organizationId, {
      enabledAgentIds: snapshot.enabledAgentIds,
      consensusPrompt: snapshot.consensusPrompt,
      userLanguage: snapshot.language,
    });
  }
  return update;
}

export function createSettingsActions(ctx: AccountContext, master: MasterModel): SettingsActions {
  const { store, env, t } = ctx;

  const refreshBillingCredits = () => {
    env.api.billingCredits().then(
      (record) => {
        if (!ctx.disposed) store.update({ billingCredits: record });
      },
      (error: unknown) => {
        env.log('[CommandInput] Failed to load billing credits:', error);
        if (!ctx.disposed) store.update({ billingCredits: null });
      },
    );
  };

  const close = () => {
    const state = store.get();
    store.update({ settings: closeSettings(), snippetStatus: null, ...snapshotRestore(state) });
    if (state.snapshot) master.set(state.snapshot.masterModelId);
  };

  const addressHasLanguage = () => {
    try {
      return env.language ? new URL(env.language.location.href).searchParams.has('lang') : false;
    } catch {
      return false;
    }
  };

  const saveLanguage = async (organizationId: number, language: LanguageCode) => {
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
  };

  return {
    openSettings(view = 'main', agentId = null) {
      store.update({ settings: openSettings(store.get().settings, { view, agentId }) });
      if (view === 'main' && ctx.user !== null) refreshBillingCredits();
    },
    closeSettings: close,
    settingsEscape() {
      const next = escapeSettings(store.get().settings);
      if (next === null) close();
      else store.update({ settings: next });
    },
    async chooseLanguage(code) {
      const language = supportedLanguageOrNull(code);
      if (language === null) return;
      const transition = languageChosen(store.get().language, language, addressHasLanguage());
      if (env.language) runLanguageEffects(transition.effects, { ...env.language, storage: env.storage });
      store.update({ language: transition.state });
      const organizationId = ctx.currentOrg();
      if (organizationId === null) return;
      store.update({
        settingsRecords: withRecordFields(store.get().settingsRecords, organizationId, { userLanguage: language }),
      });
      if (ctx.user === null) return;
      await saveLanguage(organizationId, language);
    },
    setMuted(value) {
      writeLocalFlag(env.storage, MUTED_KEY, value);
      store.update({ muted: value });
    },
    setListenable(value) {
      writeLocalFlag(env.storage, LISTENABLE_KEY, value);
      store.update({ listenable: value });
    },
  };
}
