// Settings of the build, read from VITE_* variables at build time. Every
// default points at a local run: the account service on 127.0.0.1:8787 and
// placeholder addresses under the reserved ".example" domain.

export interface BuildConfig {
  /** Production account service origin (scheme + host + port, no path). */
  accountServiceOrigin: string;
  /** Development account service origin. */
  accountServiceDevOrigin: string;
  /** Configured API root as given; resolved by the account client. */
  apiBase: string;
  /** The account service's web address (documents, hand-off pages). */
  accountSiteBase: string;
  /** Product web site home address. */
  productWebsite: string;
  /** Retired product domain (host name only) that redirects to the web site. */
  retiredDomain: string;
  /** Google OAuth web client id; empty means Google sign-in is not configured. */
  googleClientId: string;
  /** Telegram bot used on the product web site and the service's own host. */
  telegramBot: string;
  /** Telegram bot used on every other host. */
  telegramLegacyBot: string;
  /** The product's Telegram channel, offered by the "subscribe me" ticket. */
  telegramChannel: string;
  /** Identity providers' scripts, loaded only when a sign-in form needs them. */
  googleIdentityScript: string;
  telegramWidgetScript: string;
  telegramWebAppScript: string;
  salesEmail: string;
  supportEmail: string;
  previewScriptOrigin: string;
  previewStylesheetOrigin: string;
  previewFontOrigin: string;
  /**
   * Folder of the provider icon set on a CDN (for example
   * "https://unpkg.com/@lobehub/icons-static-svg@1.77.0/icons/"). Empty: the
   * copies bundled with the page are used, so icons show offline.
   */
  providerIconBase: string;
}

export type EnvSource = Record<string, string | boolean | undefined>;

const DEFAULT_ORIGIN = 'http://127.0.0.1:8787';
const DEFAULT_DEV_ORIGIN = 'http://localhost:8787';

function text(env: EnvSource, name: string, fallback: string): string {
  const value = env[name];
  if (typeof value !== 'string') return fallback;
  const trimmed = value.trim();
  return trimmed === '' ? fallback : trimmed;
}

function origin(env: EnvSource, name: string, fallback: string): string {
  return text(env, name, fallback).replace(/\/+$/, '');
}

export function resolveBuildConfig(env: EnvSource): BuildConfig {
  const accountServiceOrigin = origin(env, 'VITE_ACCOUNT_SERVICE_ORIGIN', DEFAULT_ORIGIN);
  return {
    accountServiceOrigin,
    accountServiceDevOrigin: origin(env, 'VITE_ACCOUNT_SERVICE_DEV_ORIGIN', DEFAULT_DEV_ORIGIN),
    apiBase: text(env, 'VITE_API_BASE', `${accountServiceOrigin}/api`),
    accountSiteBase: origin(env, 'VITE_ACCOUNT_SITE_BASE', accountServiceOrigin),
    productWebsite: text(env, 'VITE_PRODUCT_WEBSITE', 'https://pelko.example/'),
    retiredDomain: text(env, 'VITE_RETIRED_DOMAIN', 'pelko-legacy.example').toLowerCase(),
    googleClientId: text(env, 'VITE_GOOGLE_CLIENT_ID', ''),
    telegramBot: text(env, 'VITE_TELEGRAM_BOT', 'pelko_local_bot'),
    telegramLegacyBot: text(env, 'VITE_TELEGRAM_LEGACY_BOT', 'pelko_local_legacy_bot'),
    telegramChannel: text(env, 'VITE_TELEGRAM_CHANNEL', 'https://pelko.example/telegram'),
    googleIdentityScript: text(env, 'VITE_GOOGLE_IDENTITY_SCRIPT', 'https://accounts.google.com/gsi/client'),
    telegramWidgetScript: text(env, 'VITE_TELEGRAM_WIDGET_SCRIPT', 'https://telegram.org/js/telegram-widget.js?22'),
    telegramWebAppScript: text(env, 'VITE_TELEGRAM_WEBAPP_SCRIPT', 'https://telegram.org/js/telegram-web-app.js'),
    salesEmail: text(env, 'VITE_SALES_EMAIL', 'sales@pelko.example'),
    supportEmail: text(env, 'VITE_SUPPORT_EMAIL', 'support@pelko.example'),
    previewScriptOrigin: origin(env, 'VITE_PREVIEW_SCRIPT_ORIGIN', 'https://cdn.jsdelivr.net'),
    previewStylesheetOrigin: origin(env, 'VITE_PREVIEW_STYLESHEET_ORIGIN', 'https://fonts.googleapis.com'),
    previewFontOrigin: origin(env, 'VITE_PREVIEW_FONT_ORIGIN', 'https://fonts.gstatic.com'),
    providerIconBase: text(env, 'VITE_PROVIDER_ICON_BASE', ''),
  };
}

// import.meta.env is absent when the build configuration itself loads this file.
export const config: BuildConfig = resolveBuildConfig(
  (import.meta as { env?: EnvSource }).env ?? {},
);
