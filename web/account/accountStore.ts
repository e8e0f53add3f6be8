// The page-wide record of the user's projects, agents, catalog and settings.
// One record, replaced whole on every change (see valueStore).
import { PSEUDO_TARGETS } from '../records/targets';
import type { LanguageState } from '../i18n/languageState';
import type { CatalogModel } from '../pricing/catalogModel';
import type { ProviderIconMap } from '../pricing/providers';
import type { AgentEntry, Organization } from './agents';
import type { Skill } from './agentsSkills';
import type { AgentStates, MainSelector } from './configurationSelectors';
import type { AgentMemory } from './settingsApi';
import { CLOSED_SETTINGS, type SettingsDialogState } from './settingsDialogState';
import { DEFAULT_CONSENSUS_PROMPT, type SettingsRecords, type SettingsSnapshot } from './settingsRecords';
import { createValueStore, type ValueStore } from './valueStore';

export interface AgentMemoryList {
  loading: boolean;
  items: AgentMemory[];
  error: string;
}

export type SnippetStatus = 'saving' | 'saved' | 'failed' | null;

export interface AccountState {
  signedIn: boolean;
  organizations: Organization[];
  agents: AgentEntry[];
  catalog: CatalogModel[];
  providerIcons: ProviderIconMap;
  settingsRecords: SettingsRecords;
  /** The organization the load or the user chose; see currentOrganizationId() for the fallbacks. */
  chosenOrganizationId: number | null;
  mainSelector: MainSelector;
  masterModelId: string | null;
  consensusPrompt: string;
  agentStates: AgentStates;
  skills: Skill[];
  billingCredits: unknown;
  loading: boolean;
  logInAgain: boolean;
  applied: boolean;
  snapshot: SettingsSnapshot | null;
  persistedSelectorKey: string | null;
  defaultsWritten: ReadonlySet<number>;
  language: LanguageState;
  muted: boolean;
  listenable: boolean;
  settings: SettingsDialogState;
  /** Agent entry id → its memories on the account service. */
  memories: Readonly<Record<string, AgentMemoryList>>;
  snippetStatus: SnippetStatus;
}

export type AccountStore = ValueStore<AccountState>;

export function initialAccountState(language: LanguageState, signedIn = false): AccountState {
  return {
    signedIn,
    organizations: [],
    agents: [],
    catalog: [],
    providerIcons: {},
    settingsRecords: {},
    chosenOrganizationId: null,
    mainSelector: signedIn ? PSEUDO_TARGETS.auto : PSEUDO_TARGETS.all,
    masterModelId: null,
    consensusPrompt: DEFAULT_CONSENSUS_PROMPT,
    agentStates: {},
    skills: [],
    billingCredits: null,
    loading: false,
    logInAgain: false,
    applied: false,
    snapshot: null,
    persistedSelectorKey: null,
    defaultsWritten: new Set(),
    language,
    muted: false,
    listenable: false,
    settings: CLOSED_SETTINGS,
    memories: {},
    snippetStatus: null,
  };
}

export function createAccountStore(initial: AccountState): AccountStore {
  return createValueStore<AccountState>(initial);
}
