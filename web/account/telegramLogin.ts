// Telegram's two ways in: the login widget (a frame over the form's own
// button) and the WebApp launch data when the page runs inside Telegram.
import { loadScriptOnce } from './externalScript';
import { fragmentParam } from './signInAddresses';

export const TELEGRAM_CALLBACK_PREFIX = '__pelkoTelegramLoginWidgetAuth_';
export const TELEGRAM_WEBAPP_SCRIPT_ID = 'telegram-web-app-script';
export const TELEGRAM_UNAVAILABLE = 'Telegram sign-in is unavailable.';
export const TELEGRAM_LOADING = 'Telegram sign-in is still loading. Please try again in a moment.';
export const TELEGRAM_FAILED = 'Telegram sign-in failed.';

export interface TelegramWebApp {
  initData?: string;
  initDataUnsafe?: { start_param?: string };
  ready?(): void;
  expand?(): void;
  openLink?(url: string, options?: { try_instant_view?: boolean }): void;
}

type TelegramWindow = Window & { Telegram?: { WebApp?: TelegramWebApp } };

export function telegramWebAppOf(win: Window): TelegramWebApp | null {
  return (win as TelegramWindow).Telegram?.WebApp ?? null;
}

export function loadTelegramWebApp(doc: Document, win: Window, src: string): Promise<TelegramWebApp | null> {
  return loadScriptOnce(doc, {
    id: TELEGRAM_WEBAPP_SCRIPT_ID,
    src,
    isReady: () => telegramWebAppOf(win) !== null,
  }).then(() => telegramWebAppOf(win));
}

/** The launch data: the WebApp's own, else the address fragment's "tgWebAppData". */
export function telegramLaunchData(webApp: TelegramWebApp | null, hash: string): string | null {
  const own = webApp?.initData?.trim();
  if (own) return own;
  const fromHash = fragmentParam(hash, 'tgWebAppData')?.trim();
  return fromHash || null;
}

/** The WebApp's start parameter (a hand-off token may travel in it). */
export function telegramStartParam(win: Window): string | null {
  return telegramWebAppOf(win)?.initDataUnsafe?.start_param ?? null;
}

export interface TelegramWidgetOptions {
  bot: string;
  language: 'ru' | 'en';
  scriptSrc: string;
  randomSuffix: string;
  onUser(user: unknown): void;
  onLoad(): void;
  onError(text: string): void;
}

/** Registers the page-global callback and inserts the widget script into the layer; returns the removal. */
export function mountTelegramWidget(win: Window, layer: HTMLElement, options: TelegramWidgetOptions): () => void {
  const callbackName = `${TELEGRAM_CALLBACK_PREFIX}${options.randomSuffix}`;
  const globals = win as unknown as Record<string, unknown>;
  globals[callbackName] = (user: unknown) => options.onUser(user);

  const script = layer.ownerDocument.createElement('script');
  script.async = true;
  script.src = options.scriptSrc;
  script.setAttribute('data-telegram-login', options.bot);
  script.setAttribute('data-size', 'large');
  script.setAttribute('data-radius', '16');
  script.setAttribute('data-request-access', 'write');
  script.setAttribute('data-lang', options.language);
  script.setAttribute('data-onauth', `${callbackName}(user)`);
  script.addEventListener('load', () => options.onLoad(), { once: true });
  script.addEventListener('error', () => options.onError(TELEGRAM_UNAVAILABLE), { once: true });
  layer.replaceChildren(script);

  return () => {
    layer.replaceChildren();
    delete globals[callbackName];
  };
}
