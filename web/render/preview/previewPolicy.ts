// The only remote origins a preview may load from, and the content security
// policy of the preview document built from them.
import { config } from '../../config';
import { sha256Source } from './sha256';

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

/** The code a preview document may run inline: the text of its scripts and the values of its event-handler attributes. */
export interface PreviewCode {
  scripts: string[];
  handlers: string[];
}

/**
 * Where a document runs code of its own, the policy lists the hash of each
 * piece and nothing else: no inline code made later and no code from text
 * (eval, string timers) runs. Handler attributes are allowed by their hash too.
 */
function scriptSources(code: PreviewCode): string {
  const hashes = (texts: string[]) => [...new Set(texts.map(sha256Source))];
  const sources = hashes(code.scripts);
  const handlers = hashes(code.handlers).filter((hash) => !sources.includes(hash));
  if (code.handlers.length > 0) sources.push("'unsafe-hashes'", ...handlers);
  return sources.length > 0 ? `${sources.join(' ')} 'report-sample'` : '';
}

const scriptDirective = (sources: string, origin: string) =>
  sources || origin ? ['script-src', sources, origin].filter(Boolean).join(' ') : "script-src 'none'";

export function buildPreviewPolicy(origins: PreviewOrigins = BUILD_PREVIEW_ORIGINS, code: PreviewCode = { scripts: [], handlers: [] }): string {
  return [
    "default-src 'none'",
    scriptDirective(scriptSources(code), origins.scriptOrigin),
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
