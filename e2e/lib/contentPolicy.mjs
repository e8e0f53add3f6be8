// The content-security policy the host serves the page with, as far as scripts
// go, and checks of a built page against it: no inline script, no eval or
// Function constructor in the modules loaded at start.
import { readFile } from 'node:fs/promises';
import { dirname, join, normalize } from 'node:path';

/** Scripts only from the app's own origin: no inline script, no eval. */
export const SCRIPT_POLICY = "script-src 'self'; object-src 'none'; base-uri 'none'";

// Script types a browser runs; other types (JSON-LD metadata) are data blocks.
const EXECUTABLE_TYPES = new Set(['', 'module', 'text/javascript', 'application/javascript']);

function attribute(attributes, name) {
  const match = new RegExp(`(?:^|\\s)${name}\\s*=\\s*(?:"([^"]*)"|'([^']*)'|([^\\s>]+))`, 'i').exec(attributes);
  return match ? (match[1] ?? match[2] ?? match[3]) : null;
}

/** The script elements of a document: { src, type, inline } for each. */
export function scriptElements(html) {
  const scripts = [];
  for (const match of html.matchAll(/<script\b([^>]*)>([\s\S]*?)<\/script\s*>/gi)) {
    const [, attributes, body] = match;
    const src = attribute(attributes, 'src');
    const type = (attribute(attributes, 'type') ?? '').trim().toLowerCase();
    scripts.push({ src, type, inline: src === null && body.trim() !== '' ? body.trim() : null });
  }
  return scripts;
}

/** Inline scripts a browser would run; a strict policy blocks every one of them. */
export function executableInlineScripts(html) {
  return scriptElements(html).filter((script) => script.inline !== null && EXECUTABLE_TYPES.has(script.type));
}

/** Places where a module builds code from text, which a policy without 'unsafe-eval' refuses. */
export function dynamicCodeUses(source) {
  const found = [];
  for (const pattern of [/(?<![\w$.])eval\s*\(/g, /\bnew\s+Function\s*\(/g, /(?<![\w$.])Function\s*\(\s*["'`]/g]) {
    for (const match of source.matchAll(pattern)) found.push(source.slice(Math.max(0, match.index - 40), match.index + 40));
  }
  return found;
}

const STATIC_IMPORT = /(?:^|[;\s}])import\s*(?:[\w${},*\s]+from\s*)?["']([^"']+)["']|export\s*[\w${},*\s]*from\s*["']([^"']+)["']/g;

const DYNAMIC_IMPORT = /\bimport\(\s*["']([^"']+)["']\s*\)/g;

/**
 * The modules the page loads at start, as a map of file to source: the shell
 * document's module scripts, the modules they load at once on their own (the
 * application module), and everything those import statically. Features
 * loaded on demand later are not among them.
 */
export async function startupModules(distDir) {
  const html = await readFile(join(distDir, 'index.html'), 'utf8');
  const entries = scriptElements(html)
    .filter((script) => script.src && script.type === 'module')
    .map((script) => normalize(join(distDir, script.src)));
  const pending = entries.map((file) => ({ file, entry: true }));
  const seen = new Map();
  while (pending.length) {
    const { file, entry } = pending.pop();
    if (seen.has(file)) continue;
    const source = await readFile(file, 'utf8');
    seen.set(file, source);
    const follow = (target) => {
      if (target.startsWith('.')) pending.push({ file: normalize(join(dirname(file), target)), entry: false });
    };
    for (const match of source.matchAll(STATIC_IMPORT)) follow(match[1] ?? match[2]);
    if (entry) for (const match of source.matchAll(DYNAMIC_IMPORT)) follow(match[1]);
  }
  return seen;
}
