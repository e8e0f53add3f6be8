// Persists the main selector of a signed-in user whose configuration is
// applied, once per change of "{organization}:{code}", after a quiet time.
import type { AccountState } from './accountStore';
import type { AccountContext } from './configurationContext';
import { selectorCode } from './configurationSelectors';
import { withRecordFields } from './settingsRecords';
import { answeredSelectorCode, createSelectorPersistence } from './settingsSelectorPersistence';

export interface MainSelectorWrites {
  /** Schedules the write the state asks for, or drops a pending one it no longer needs. */
  consider(state: AccountState): void;
  cancel(): void;
}

export function createMainSelectorWrites(ctx: AccountContext): MainSelectorWrites {
  const { store, env } = ctx;
  const persistence = createSelectorPersistence({
    timers: env.timers,
    put: ({ organizationId, code }) => env.api.putSettings(organizationId, { mainSelectorAgentId: code }),
    onPersisted: (write, answer) => {
      if (ctx.disposed) return;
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

  const consider = (state: AccountState) => {
    if (!state.signedIn || !state.applied || state.mainSelector.id === 'manage') return;
    const organizationId = ctx.currentOrg(state);
    const code = selectorCode(state.mainSelector);
    if (organizationId === null || code === null) return;
    const key = `${organizationId}:${code}`;
    if (key === state.persistedSelectorKey) {
      persistence.cancel();
      return;
    }
    persistence.schedule({ organizationId, code, key });
  };

  return { consider, cancel: persistence.cancel };
}
