// The only remote origins a preview may load from, and the content security
// policy of the preview document built from them.
import { config } from '../../config';

export interface PreviewOrigins {
  /** Where the utility-CSS framework's browser build is loaded from. */
  scriptOrigin: string;
  /** The web-font service's stylesheets. */
  stylesheetOrigin: string;
  /** The web-font service's font files. */
  fontOrigin: string;
}

/**
 * The origin of a secure web address with no path, query or fragment, or ""
 * when the setting is anything else. An empty origin allows nothing, so a
 * mistyped setting can never open the policy wider than intended.
 */
export function secureOrigin(value: string): string {
  let url: URL;
  try {
    url = new URL(value.trim());
  } catch {
    return '';
  }
  const bare = url.pathname === '/' && !url.search && !url.hash && !url.username && !url.password;
  return url.protocol === 'https:' && bare ? url.origin : '';
}

export function previewOriginsFrom(settings: {
  previewScriptOrigin: string;
  previewStylesheetOrigin: string;
  previewFontOrigin: string;
}): PreviewOrigins {
  return {
    scriptOrigin: secureOrigin(settings.previewScriptOrigin),
    stylesheetOrigin: secureOrigin(settings.previewStylesheetOrigin),
    fontOrigin: secureOrigin(settings.previewFontOrigin),
  };
}

export const BUILD_PREVIEW_ORIGINS: PreviewOrigins = previewOriginsFrom(config);

const withOrigin = (head: string, origin: string) => (origin ? `${head} ${origin}` : head);

export function buildPreviewPolicy(origins: PreviewOrigins = BUILD_PREVIEW_ORIGINS): string {
  return [
    "default-src 'none'",
    withOrigin("script-src 'unsafe-inline'", origins.scriptOrigin),
    withOrigin("style-src 'unsafe-inline'", origins.stylesheetOrigin),
    `${withOrigin('font-src', origins.fontOrigin)} data:`,
    'img-src https: data: blob:',
    "connect-src 'none'",
    "frame-src 'none'",
    "object-src 'none'",
    "base-uri 'none'",
    "form-action 'none'",
    "navigate-to 'none'",
  ].join('; ');
}

/** Whether an address (trimmed) is on the origin: the origin followed by "/", "?" or the end. */
export function isOnOrigin(address: string, origin: string): boolean {
  if (!origin) return false;
  const trimmed = address.trim();
  if (trimmed.length < origin.length || trimmed.slice(0, origin.length).toLowerCase() !== origin.toLowerCase()) {
    return false;
  }
  const next = trimmed.charAt(origin.length);
  return next === '' || next === '/' || next === '?';
}
