// Addresses and names the sign-in derives from the page it runs on: the
// hand-off token, the Telegram bot, the Google hand-off page and the legal
// documents.

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;
const TOKEN_PREFIX = 'pelkoAuth_';
export const HANDOFF_PARAMS = ['authHandoff', 'sessionHandoff'] as const;

/** The token without its optional prefix, when the value is one; else null. */
export function handoffTokenOf(value: unknown): string | null {
  if (typeof value !== 'string') return null;
  const raw = value.trim();
  const token = raw.startsWith(TOKEN_PREFIX) ? raw.slice(TOKEN_PREFIX.length) : raw;
  return UUID.test(token) ? token : null;
}

/** One parameter of an address fragment ("#a=1&b=2"), percent-decoded; null when absent. */
export function fragmentParam(hash: string, name: string): string | null {
  const body = hash.startsWith('#') ? hash.slice(1) : hash;
  for (const pair of body.split('&')) {
    const at = pair.indexOf('=');
    const key = at === -1 ? pair : pair.slice(0, at);
    if (key !== name) continue;
    const value = at === -1 ? '' : pair.slice(at + 1);
    try {
      return decodeURIComponent(value);
    } catch {
      return value;
    }
  }
  return null;
}

/**
 * The hand-off token of the page: the address's "authHandoff", then its
 * "sessionHandoff", then the Telegram start parameter (the WebApp object's,
 * else the fragment's "tgWebAppStartParam"). The first valid value wins.
 */
export function findHandoffToken(href: string, telegramStartParam?: string | null): string | null {
  let url: URL;
  try {
    url = new URL(href);
  } catch {
    return null;
  }
  const candidates = [
    ...HANDOFF_PARAMS.map((name) => url.searchParams.get(name)),
    telegramStartParam || fragmentParam(url.hash, 'tgWebAppStartParam'),
  ];
  for (const candidate of candidates) {
    const token = handoffTokenOf(candidate);
    if (token) return token;
  }
  return null;
}

/** The address without the hand-off parameters; null when it carries none. */
export function withoutHandoffParams(href: string): string | null {
  let url: URL;
  try {
    url = new URL(href);
  } catch {
    return null;
  }
  if (!HANDOFF_PARAMS.some((name) => url.searchParams.has(name))) return null;
  for (const name of HANDOFF_PARAMS) url.searchParams.delete(name);
  return url.toString();
}

export interface BotSettings {
  productWebsite: string;
  accountServiceOrigin: string;
  telegramBot: string;
  telegramLegacyBot: string;
}

function hostOf(address: string): string {
  try {
    return new URL(address).hostname.toLowerCase();
  } catch {
    return '';
  }
}

/** The product bot on the product web site (www or not) and the service's own host; the legacy bot elsewhere. */
export function telegramBotFor(hostname: string, settings: BotSettings): string {
  const host = hostname.toLowerCase();
  const site = hostOf(settings.productWebsite).replace(/^www\./, '');
  const service = hostOf(settings.accountServiceOrigin);
  const productHost = (site !== '' && (host === site || host === `www.${site}`)) || (service !== '' && host === service);
  return productHost ? settings.telegramBot : settings.telegramLegacyBot;
}

/** The development origin for development and loopback hosts, else production. */
export function accountOriginFor(hostname: string, production: string, development: string): string {
  const host = hostname.toLowerCase();
  return host.includes('dev') || host.includes('localhost') || host.startsWith('127.') ? development : production;
}

/** "ru" for a Russian interface, else "en": the legal documents exist in these two only. */
export function documentLanguage(interfaceLanguage: string): 'ru' | 'en' {
  return interfaceLanguage.toLowerCase().startsWith('ru') ? 'ru' : 'en';
}

/** The hand-off page's language: the interface's when it is ru or en, else the document's or browser's Russian, else en. */
export function handoffLanguage(interfaceLanguage: string, documentLang: string, browserLang: string): 'ru' | 'en' {
  const lang = interfaceLanguage.toLowerCase();
  if (lang.startsWith('ru')) return 'ru';
  if (lang.startsWith('en')) return 'en';
  return documentLang.toLowerCase().startsWith('ru') || browserLang.toLowerCase().startsWith('ru') ? 'ru' : 'en';
}

export interface GoogleHandoffRequest {
  origin: string;
  language: 'ru' | 'en';
  mode: 'login' | 'register';
  returnTo: string;
  bot: string;
}

export function googleHandoffUrl({ origin, language, mode, returnTo, bot }: GoogleHandoffRequest): string {
  const url = new URL(`/${language}/pelko-google-handoff`, origin);
  url.searchParams.set('source', 'telegram');
  url.searchParams.set('mode', mode === 'register' ? 'signup' : 'signin');
  url.searchParams.set('returnTo', returnTo);
  url.searchParams.set('bot', bot);
  return url.toString();
}

export function legalDocumentUrls(accountSiteBase: string, interfaceLanguage: string) {
  const lang = documentLanguage(interfaceLanguage);
  const base = accountSiteBase.replace(/\/+$/, '');
  return {
    terms: `${base}/${lang}/docs/terms_of_use.pdf`,
    privacy: `${base}/${lang}/docs/privacy_policy.pdf`,
  };
}

/** The page's path without trailing slashes; "/" when nothing remains. */
export function entryPath(pathname: string): string {
  return pathname.replace(/\/+$/, '') || '/';
}

export interface TelegramEnvironmentProbe {
  hasWebApp: boolean;
  hash: string;
  userAgent: string;
}

export function isTelegramEnvironment({ hasWebApp, hash, userAgent }: TelegramEnvironmentProbe): boolean {
  return hasWebApp || fragmentParam(hash, 'tgWebAppData') !== null || userAgent.includes('Telegram');
}
