// The clipboard history wired to the real page: local storage, the page's
// timers and clock, the account service client and the copy utility.
import type { AccountState } from '../../account/accountStore';
import { apiBase, productApi } from '../../account/apiBase';
import { requestJson } from '../../account/apiClient';
import { currentOrganizationId } from '../../account/configurationSelectors';
import { localStorageOrNull } from '../../account/sessionRecord';
import { createSettingsApi } from '../../account/settingsApi';
import { copy } from '../../bootstrap/copy';
import { browserTimers, consoleLogger } from '../chats/effects';
import { createClipboardController, type ClipboardController, type ClipboardEnvironment } from './clipboardController';

const newId = () =>
  typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function' ? crypto.randomUUID() : `${Date.now()}-copy`;

export function createClipboardRuntime(
  account: { get(): AccountState },
  overrides: Partial<ClipboardEnvironment> = {},
): ClipboardController {
  return createClipboardController({
    storage: localStorageOrNull(),
    timers: browserTimers,
    now: Date.now,
    newId,
    log: consoleLogger,
    api: createSettingsApi(requestJson, apiBase, productApi),
    organizationId: () => {
      const state = account.get();
      return currentOrganizationId(state.chosenOrganizationId, state.organizations, state.agents);
    },
    copy: (text) => copy(text),
    ...overrides,
  });
}
