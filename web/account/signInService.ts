// Ties the sign-in pieces together for the page: the session, the form, the
// start-up check, completion and the Telegram launch-data sign-in. Every
// outside effect comes in through the environment, so tests run it with fakes.
import type { AuthApi } from './authApi';
import { detectLanguage } from '../i18n/detectLanguage';
import { completeSignIn } from './signInCompletion';
import {
  createSignInFormStore,
  externalSignIn,
  type SignInFormContext,
  type SignInFormStore,
  type SignInOutcome,
} from './signInOperations';
import { createSignInSession, type SignInSession } from './signInSession';
import { entryPath } from './signInAddresses';
import { runStartupCheck, type StartupCheckResult } from './startupCheck';
import { TELEGRAM_FAILED, telegramLaunchData, type TelegramWebApp } from './telegramLogin';
import type { SignInStorage } from './sessionRecord';

/** What the chat that shows the form contributes to a completed sign-in. */
export interface SignInChatHooks {
  addAnswer(text: string): void;
  fromDownloadChat(): boolean;
  startDownload(): void;
}

export interface SignInPageHooks {
  /** The text of the question a guest asked before signing in (kept by the sending side); null for none. */
  pendingQuestionText(): string | null;
  removeSignInChats(): void;
  focusMainInput(): void;
  clearRelogin(): void;
}

export interface SignInServiceEnvironment {
  api: AuthApi;
  storage: SignInStorage | null;
  /** The lookup in the current interface language. */
  translate(phrase: string): string;
  interfaceLanguage(): string;
  notifySuccess(text: string): void;
  notifyError(text: string): void;
  setTimer(run: () => void, delayMs: number): unknown;
  page: {
    href(): string;
    pathname(): string;
    referrer(): string;
    hash(): string;
    replaceAddress(href: string): void;
  };
  /** The Telegram bot of this host, as configured. */
  bot(): string;
  telegram: {
    /** The WebApp object, when the page has one without loading anything. */
    current(): TelegramWebApp | null;
    /** Loads the WebApp script once; resolves with its object. */
    load(): Promise<TelegramWebApp | null>;
    /** Whether the page may be inside Telegram at all (loading is pointless otherwise). */
    mayBeInside(): boolean;
  };
  logError(message: string, error: unknown): void;
}

export interface SignInService {
  session: SignInSession;
  form: SignInFormStore;
  api: AuthApi;
  /** The Telegram bot of this host. */
  botName(): string;
  setPageHooks(hooks: Partial<SignInPageHooks>): void;
  /** The shown form registers its chat; returns the removal. */
  attachChat(hooks: SignInChatHooks): () => void;
  formContext(): SignInFormContext;
  completion(outcome: SignInOutcome): void;
  startupCheck(): Promise<StartupCheckResult>;
  /** Signs in with Telegram launch data once, when the page runs inside Telegram and nobody is signed in. */
  tryTelegramLaunch(): Promise<void>;
  /** The Telegram button's click when the widget frame is not there. */
  telegramButtonClicked(): Promise<void>;
  /**
   * Ends the session on the service, then here. When the service cannot be
   * reached the user stays signed in (its cookie would sign them in again at
   * the next start) and is told so; answers whether the sign-out happened.
   */
  signOut(): Promise<boolean>;
}

const NO_CHAT: SignInChatHooks = { addAnswer: () => {}, fromDownloadChat: () => false, startDownload: () => {} };

export function createSignInService(env: SignInServiceEnvironment): SignInService {
  const session = createSignInSession(env.storage);
  const form = createSignInFormStore();
  let chat: SignInChatHooks = NO_CHAT;
  let page: SignInPageHooks = {
    pendingQuestionText: () => null,
    removeSignInChats: () => {},
    focusMainInput: () => {},
    clearRelogin: () => {},
  };

  const completion = (outcome: SignInOutcome) =>
    completeSignIn(
      {
        form,
        translate: env.translate,
        addAnswer: (text) => chat.addAnswer(text),
        notifySuccess: env.notifySuccess,
        signIn: (record) => session.signIn(record),
        removeStoredRecord: () => session.signOut(),
        clearRelogin: () => page.clearRelogin(),
        fromDownloadChat: () => chat.fromDownloadChat(),
        startDownload: () => chat.startDownload(),
        hasPendingQuestion: () => page.pendingQuestionText() !== null,
        removeSignInChats: () => page.removeSignInChats(),
        focusMainInput: () => page.focusMainInput(),
        setTimer: env.setTimer,
      },
      outcome,
    );

  const formContext = (): SignInFormContext => ({
    api: env.api,
    form,
    mode: () => session.get().formMode,
    translate: env.translate,
    notifyError: env.notifyError,
    beginAttempt: () => session.beginAttempt(),
    complete: completion,
    registration: () => {
      const pending = page.pendingQuestionText();
      return {
        entry: entryPath(env.page.pathname()),
        referer: env.page.referrer() || env.page.href(),
        userLanguage: pending ? detectLanguage(pending) : env.interfaceLanguage(),
      };
    },
  });

  const signInWithLaunchData = async (webApp: TelegramWebApp | null, initData: string) => {
    session.update({ telegramLaunchAttempted: true });
    try {
      webApp?.ready?.();
      webApp?.expand?.();
    } catch (error) {
      env.logError('[Pelko] Telegram WebApp refused ready/expand:', error);
    }
    await externalSignIn(formContext(), () => env.api.telegramLaunch(env.bot(), initData), TELEGRAM_FAILED);
  };

  return {
    session,
    form,
    api: env.api,
    botName: env.bot,
    setPageHooks(hooks) {
      page = { ...page, ...hooks };
    },
    attachChat(hooks) {
      chat = hooks;
      return () => {
        if (chat === hooks) chat = NO_CHAT;
      };
    },
    formContext,
    completion,
    startupCheck: () =>
      runStartupCheck({
        api: env.api,
        session,
        href: env.page.href,
        telegramStartParam: () => env.telegram.current()?.initDataUnsafe?.start_param ?? null,
        replaceAddress: env.page.replaceAddress,
        onHandoffSignedIn: () => {
          page.clearRelogin();
          form.update({ error: '' });
        },
        logError: env.logError,
      }),
    async tryTelegramLaunch() {
      const state = session.get();
      if (state.record || state.telegramLaunchAttempted || !env.telegram.mayBeInside()) return;
      let webApp: TelegramWebApp | null = null;
      try {
        webApp = await env.telegram.load();
      } catch (error) {
        env.logError('telegram webapp script load failed', error);
      }
      const initData = telegramLaunchData(webApp, env.page.hash());
      const now = session.get();
      if (!initData || now.record || now.telegramLaunchAttempted) return;
      await signInWithLaunchData(webApp, initData);
    },
    async telegramButtonClicked() {
      const state = form.get();
      if (state.signingIn || state.resending || state.resetting) return;
      let webApp: TelegramWebApp | null = null;
      try {
        webApp = await env.telegram.load();
      } catch (error) {
        env.logError('telegram webapp script load failed', error);
      }
      const initData = telegramLaunchData(webApp, env.page.hash());
      if (!initData) {
        form.update({ error: env.translate('Telegram sign-in is still loading. Please try again in a moment.') });
        return;
      }
      await signInWithLaunchData(webApp, initData);
    },
    async signOut() {
      try {
        await env.api.signOut();
      } catch (error) {
        env.logError('[CommandInput] Failed to sign out:', error);
        env.notifyError(env.translate('Could not sign out: the account service did not answer. Try again in a moment.'));
        return false;
      }
      session.signOut();
      form.update({ error: '', info: '' });
      env.notifySuccess(env.translate('Signed out.'));
      return true;
    },
  };
}
