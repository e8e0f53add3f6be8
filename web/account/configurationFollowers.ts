// Reactions to changes of the store and of the page: the master model follows
// the project, the main selector is persisted, a new interface language is
// loaded and read again, and languages detected elsewhere are taken in.
import { languageDetected } from '../i18n/languageState';
import type { AccountState } from './accountStore';
import type { AccountContext } from './configurationContext';
import type { MasterModel } from './configurationMasterModel';
import type { ConfigurationRuns } from './configurationRuns';
import type { MainSelectorWrites } from './mainSelectorWrites';

const projectChanged = (state: AccountState, before: AccountState) =>
  state.chosenOrganizationId !== before.chosenOrganizationId ||
  state.catalog !== before.catalog ||
  state.agents !== before.agents ||
  state.settingsRecords !== before.settingsRecords ||
  state.organizations !== before.organizations;

/** Starts following the store; returns the stop. */
export function followStore(
  ctx: AccountContext,
  parts: { master: MasterModel; selectorWrites: MainSelectorWrites; runs: ConfigurationRuns },
): () => void {
  const { store, env } = ctx;
  let seen = store.get();
  return store.subscribe(() => {
    const state = store.get();
    const before = seen;
    seen = state;
    if (projectChanged(state, before)) parts.master.followOrganization(state);
    const latest = store.get();
    if (
      latest.mainSelector !== before.mainSelector ||
      ctx.currentOrg(latest) !== ctx.currentOrg(before) ||
      latest.applied !== before.applied
    ) {
      parts.selectorWrites.consider(latest);
    }
    if (latest.language.interfaceLanguage !== before.language.interfaceLanguage) {
      env.loadLanguage?.(latest.language.interfaceLanguage).catch((error: unknown) => {
        env.log('[Pelko] Failed to load interface language:', error);
      });
      // The configuration is read again in the new language.
      if (ctx.user !== null && !parts.runs.applying()) void parts.runs.reload();
    }
  });
}

/** Takes in the languages another part of the page announces; returns the stop. */
export function followDetectedLanguages(ctx: AccountContext): () => void {
  const target = ctx.env.language?.eventTarget;
  if (!target) return () => {};
  const listener = (event: Event) => {
    const detail = (event as CustomEvent<{ language?: unknown } | null>).detail;
    const next = languageDetected(ctx.store.get().language, detail?.language).state;
    if (next !== ctx.store.get().language) ctx.store.update({ language: next });
  };
  target.addEventListener('pelko-language-detected', listener);
  return () => target.removeEventListener('pelko-language-detected', listener);
}
