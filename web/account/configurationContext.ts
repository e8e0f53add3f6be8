// What every part of the account controller shares: the store, the outside
// world, who is signed in and whether the controller is still alive.
import type { ChatModel } from '../records/targets';
import type { LanguageEffectEnvironment } from '../i18n/languageState';
import type { LanguageCode } from '../i18n/languages';
import type { PlaceholderValues } from '../i18n/translate';
import type { BuiltInRowsLoader } from '../pricing/catalogLoader';
import type { AccountState, AccountStore } from './accountStore';
import type { AgentEntry } from './agents';
import { currentOrganizationId } from './configurationSelectors';
import type { SettingsApi } from './settingsApi';
import type { Timers } from './settingsSelectorPersistence';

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

export interface AccountContext {
  store: AccountStore;
  env: AccountEnvironment;
  /** The signed-in user, null for a guest. */
  user: SignedInUser | null;
  disposed: boolean;
  t(key: string, values?: PlaceholderValues | null): string;
  currentOrg(state?: AccountState): number | null;
}

export function createAccountContext(store: AccountStore, env: AccountEnvironment): AccountContext {
  return {
    store,
    env,
    user: null,
    disposed: false,
    t: (key, values) => env.translate(store.get().language.interfaceLanguage, key, values),
    currentOrg: (state = store.get()) =>
      currentOrganizationId(state.chosenOrganizationId, state.organizations, state.agents),
  };
}

export const isAgentEntry = (model: ChatModel | null | undefined): model is AgentEntry =>
  !!model && 'agentId' in model && typeof (model as AgentEntry).agentId === 'number';
