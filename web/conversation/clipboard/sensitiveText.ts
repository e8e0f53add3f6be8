// Whether a copied text looks like a password, token or key. Such a text is
// never recorded, stored or uploaded; lists read back are filtered again.
import { cleanCopiedText } from './clipboardItem';

/**
 * Well-known secret formats: a fixed prefix, then the token's own
 * characters. `tail` is the token after the prefix; most formats are at
 * least 20 characters of letters, digits, "_" and "-".
 */
export const SECRET_FORMATS: ReadonlyArray<{ kind: string; prefixes: readonly string[]; tail?: string }> = [
  { kind: 'model provider secret key', prefixes: ['sk-', 'gsk_', 'xai-', 'pplx-', 'hf_', 'r8_'] },
  { kind: 'model provider API key', prefixes: ['AIza'], tail: '[A-Za-z0-9_-]{30,}' },
  { kind: 'code hosting personal or app token', prefixes: ['ghp_', 'gho_', 'ghu_', 'ghs_', 'ghr_', 'github_pat_', 'glpat-'] },
  { kind: 'chat workspace bot, user or app token', prefixes: ['xoxb-', 'xoxp-', 'xoxa-', 'xoxr-', 'xoxs-', 'xoxe-', 'xapp-'] },
  // Access key ids are exactly 16 upper-case letters and digits after the prefix.
  { kind: 'cloud access key id', prefixes: ['AKIA', 'ASIA'], tail: '[A-Z0-9]{16}(?![A-Za-z0-9_-])' },
  { kind: 'payment secret or restricted key', prefixes: ['sk_live_', 'sk_test_', 'rk_live_', 'rk_test_', 'whsec_'] },
  { kind: 'package registry token', prefixes: ['npm_', 'pypi-'] },
];

const DEFAULT_TAIL = '[A-Za-z0-9_-]{20,}';
const escape = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

// A prefix only counts at the start of a token, so "task-…" is not "sk-…".
const SECRET_FORMAT_PATTERN = new RegExp(
  SECRET_FORMATS.map(
    ({ prefixes, tail }) => `(?<![A-Za-z0-9_-])(?:${prefixes.map(escape).join('|')})${tail ?? DEFAULT_TAIL}`,
  ).join('|'),
);

/** Digits, a colon, then the secret part, as messenger bots are addressed. */
const BOT_TOKEN = /\d{6,}:[A-Za-z0-9_-]{20,}/;

/** "password: …", "api_key=…", "\"refreshToken\": \"…\"" and the like. */
const NAMED_SECRET =
  /(?:password|secret|api[\s_-]?key|access[\s_-]?token|refresh[\s_-]?token|bot[\s_-]?token)["']?\s*[:=]\s*\S/i;

/** A long run of key-like characters mixing cases and digits. */
const OPAQUE_KEY = /^[A-Za-z0-9+/_=-]{56,}$/;

export function isSensitiveText(raw: string): boolean {
  const text = cleanCopiedText(raw);
  if (!text) return false;
  if (BOT_TOKEN.test(text) || SECRET_FORMAT_PATTERN.test(text) || NAMED_SECRET.test(text)) return true;
  return OPAQUE_KEY.test(text) && /[A-Z]/.test(text) && /[a-z]/.test(text) && /\d/.test(text);
}
