// The sign-in service wired to the real page: the account client, local
// storage, the page address, notifications, timers and the providers' scripts.
import { config } from '../config';
import { notify } from '../bootstrap/notify';
import { apiBase } from './apiBase';
import { requestJson } from './apiClient';
import { createAuthApi } from './authApi';
import { localStorageOrNull } from './sessionRecord';
import { fragmentParam, telegramBotFor } from './signInAddresses';
import { createSignInService, type SignInService } from './signInService';
import { loadTelegramWebApp, telegramWebAppOf } from './telegramLogin';

export interface SignInRuntimeOptions {
  translate(phrase: string): string;
  interfaceLanguage(): string;
}

export function createSignInRuntime(options: SignInRuntimeOptions): SignInService {
  return createSignInService({
    api: createAuthApi(requestJson, apiBase),
    storage: localStorageOrNull(),
    translate: options.translate,
    interfaceLanguage: options.interfaceLanguage,
    notifySuccess: (text) => notify.success(text),
    notifyError: (text) => notify.error(text),
    setTimer: (run, delayMs) => window.setTimeout(run, delayMs),
    page: {
      href: () => window.location.href,
      pathname: () => window.location.pathname,
      referrer: () => document.referrer,
      hash: () => window.location.hash,
      replaceAddress: (href) => window.history.replaceState(window.history.state, '', href),
    },
    bot: () => telegramBotFor(window.location.hostname, config),
    telegram: {
      current: () => telegramWebAppOf(window),
      load: () => loadTelegramWebApp(document, window, config.telegramWebAppScript),
      // Telegram hands its launch data over in the fragment; its own browser
      // says so in the user agent. Elsewhere the script has nothing to read.
      mayBeInside: () =>
        telegramWebAppOf(window) !== null ||
        fragmentParam(window.location.hash, 'tgWebAppData') !== null ||
        navigator.userAgent.includes('Telegram'),
    },
    logError: (message, error) => console.warn(message, error),
  });
}
