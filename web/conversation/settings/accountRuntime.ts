// The account configuration wired to the real page: the account service
// through the JSON client, the page's timers, local storage and notifications.
import { apiBase, productApi } from '../../account/apiBase';
import { requestJson } from '../../account/apiClient';
import { createAccountStore, initialAccountState, type AccountStore } from '../../account/accountStore';
import {
  createAccountController,
  type AccountController,
  type AccountEnvironment,
} from '../../account/configurationController';
import { createSettingsApi } from '../../account/settingsApi';
import { localStorageOrNull } from '../../account/sessionRecord';
import { notify } from '../../bootstrap/notify';
import { readInitialLanguageState } from '../../i18n/languageState';
import { loadLanguage, translate } from '../../i18n/translate';

export interface AccountRuntime {
  store: AccountStore;
  controller: AccountController;
}

export function createAccountRuntime(overrides: Partial<AccountEnvironment> = {}): AccountRuntime {
  const storage = localStorageOrNull();
  const language = readInitialLanguageState(window.location, storage);
  const store = createAccountStore(initialAccountState(language));
  const env: AccountEnvironment = {
    api: createSettingsApi(requestJson, apiBase, productApi),
    timers: {
      setTimeout: (callback, ms) => window.setTimeout(callback, ms),
      clearTimeout: (handle) => window.clearTimeout(handle as number),
    },
    wait: (ms) => new Promise((resolve) => window.setTimeout(resolve, ms)),
    storage,
    notifySuccess: (text) => notify.success(text),
    notifyError: (text) => notify.error(text),
    log: (message, error) => console.warn(message, error),
    translate,
    loadLanguage,
    language: { eventTarget: window, location: window.location, history: window.history },
    ...overrides,
  };
  // The start language's table, when it is not English.
  if (language.interfaceLanguage !== 'en') {
    loadLanguage(language.interfaceLanguage).catch((error: unknown) =>
      console.warn('[Pelko] Failed to load interface language:', error),
    );
  }
  return { store, controller: createAccountController(store, env) };
}
