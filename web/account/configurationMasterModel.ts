// The master model of Auto and Consensus: kept in local storage, following the
// current project, and written as the project's default when it has none.
import { preferredDefaultModel } from '../pricing/catalogLookup';
import type { AccountState } from './accountStore';
import type { AgentEntry } from './agents';
import type { AccountContext } from './configurationContext';
import { agentModelFallback } from './configurationRules';
import { finiteOrNull, withRecordFields } from './settingsRecords';

export const MASTER_MODEL_STORAGE_KEY = 'pelko:pelko:master-model-id:v1';

export interface MasterModel {
  set(modelId: string | null): void;
  /** The user's choice: a model only one agent anywhere uses takes its project along. */
  choose(modelId: string | null): void;
  writeDefault(organizationId: number, metadataId: number): void;
  /** The current project's model, else the catalog's default, else an agent's. */
  followOrganization(state: AccountState): void;
}

export function readStoredMasterModel(ctx: AccountContext): string | null {
  try {
    const value = ctx.env.storage?.getItem(MASTER_MODEL_STORAGE_KEY);
    return value ? value : null;
  } catch {
    return null;
  }
}

export function createMasterModel(ctx: AccountContext): MasterModel {
  const { store, env } = ctx;

  const set = (modelId: string | null) => {
    store.update({ masterModelId: modelId });
    try {
      if (modelId) env.storage?.setItem(MASTER_MODEL_STORAGE_KEY, modelId);
      else env.storage?.removeItem(MASTER_MODEL_STORAGE_KEY);
    } catch (error) {
      env.log('[CommandInput] Failed to store master model:', error);
    }
  };

  const writeDefault = (organizationId: number, metadataId: number) => {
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

  const followOrganization = (state: AccountState) => {
    const organizationId = ctx.currentOrg(state);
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
          writeDefault(organizationId, preferred.metadataId);
        }
      } else next = agentModelFallback(organizationId, state.agents);
    }
    if (next !== null && next !== store.get().masterModelId) set(next);
  };

  const choose = (modelId: string | null) => {
    set(modelId);
    if (!modelId) return;
    const state = store.get();
    const organizationId = ctx.currentOrg(state);
    const matches = (a: AgentEntry) => a.backendModel === modelId || a.name === modelId;
    if (state.agents.some((a) => a.organizationId === organizationId && matches(a))) return;
    const owners = state.agents.filter(matches);
    if (owners.length === 1) store.update({ chosenOrganizationId: owners[0].organizationId });
  };

  return { set, choose, writeDefault, followOrganization };
}
