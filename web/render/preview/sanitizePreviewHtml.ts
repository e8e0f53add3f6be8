// Rewrites a model's HTML before it reaches a preview frame or an exported
// document: foreign scripts, stylesheets, frames, forms and refreshes become
// comments. The frame's policy and sandbox stop whatever slips through.
import { BUILD_PREVIEW_ORIGINS, isOnOrigin, type PreviewOrigins } from './previewPolicy';

export const LOOP_BLOCKED_SCRIPT = '<script>console.error("Inline script blocked: likely infinite loop.");</script>';

const LIKELY_ENDLESS_LOOP = /\bwhile\s*\(\s*(?:true|1)\s*\)|\bfor\s*\(\s*;\s*;\s*\)/i;

interface Attribute {
  name: string;
  value: string | null;
  quoted: boolean;
}

const ATTRIBUTE = /([^\s"'>/=]+)(?:\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>]+)))?/g;

/** The attributes of a start tag as a browser reads them (first of a name wins). */
function attributesOf(text: string): Attribute[] {
  const seen = new Set<string>();
  const found: Attribute[] = [];
  for (const match of text.matchAll(ATTRIBUTE)) {
    const name = match[1].toLowerCase();
    if (seen.has(name)) continue;
    seen.add(name);
    const quotedValue = match[2] ?? match[3];
    found.push({ name, value: quotedValue ?? match[4] ?? null, quoted: quotedValue !== undefined });
  }
  return found;
}

/** One attribute of a start tag's attribute text, as a browser reads it. */
export const attribute = (text: string, name: string) => attributesOf(text).find((found) => found.name === name);

// Attribute text of a start tag: quoted values may hold ">".
const TAG_ATTRIBUTES = `((?:"[^"]*"|'[^']*'|[^>"'])*)`;

/** Text that can sit inside a comment without ending it or forming markup. */
function escapeForComment(value: string): string {
  return value.replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
}

// A script element runs to its closing tag, or to the end when there is none.
export const SCRIPT_ELEMENT = new RegExp(`<script\\b${TAG_ATTRIBUTES}>([\\s\\S]*?)(?:<\\/script\\s*>|$)`, 'gi');
const LINK_ELEMENT = new RegExp(`<link\\b${TAG_ATTRIBUTES}>`, 'gi');

function rewriteScript(whole: string, attributes: string, body: string, origins: PreviewOrigins): string {
  const src = attribute(attributes, 'src');
  if (src?.quoted) {
    const address = (src.value ?? '').trim();
    return isOnOrigin(address, origins.scriptOrigin) ? whole : `<!-- blocked external script: ${escapeForComment(address)} -->`;
  }
  // A script with an unquoted address is left to the frame's policy.
  if (!src && LIKELY_ENDLESS_LOOP.test(body)) return LOOP_BLOCKED_SCRIPT;
  return whole;
}

function rewriteLink(whole: string, attributes: string, origins: PreviewOrigins): string {
  const href = attribute(attributes, 'href');
  if (!href?.quoted) return whole;
  const address = (href.value ?? '').trim();
  return isOnOrigin(address, origins.stylesheetOrigin) ? whole : `<!-- blocked external stylesheet: ${escapeForComment(address)} -->`;
}

/** The element with its content up to its closing tag, or the opening tag alone when it is never closed. */
const elementWithContent = (names: string) =>
  new RegExp(`<(${names})\\b${TAG_ATTRIBUTES}>(?:[\\s\\S]*?<\\/\\1\\s*>)?`, 'gi');

export function sanitizePreviewHtml(html: string, origins: PreviewOrigins = BUILD_PREVIEW_ORIGINS): string {
  return (
    String(html ?? '')
      .replace(SCRIPT_ELEMENT, (whole, attributes: string, body: string) => rewriteScript(whole, attributes, body, origins))
      .replace(LINK_ELEMENT, (whole, attributes: string) => rewriteLink(whole, attributes, origins))
      .replace(elementWithContent('iframe'), '<!-- blocked iframe -->')
      .replace(elementWithContent('object|embed|base|form'), '<!-- blocked unsafe element -->')
      .replace(/<meta\b[^>]*?http-equiv\s*=\s*(["']?)\s*refresh\s*\1[^>]*>/gi, '<!-- blocked refresh -->')
      // A space, not nothing: removing text must never join two halves into a new tag.
      .replace(/\s+target\s*=\s*(["'])_(?:top|parent)\1/gi, ' ')
  );
}
