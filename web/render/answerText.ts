// Turning an answer's text into the Markdown the renderer parses and the raw
// HTML that is shown apart from it.

export interface HtmlSegment {
  /** The stretch of HTML, trimmed. */
  html: string;
  /** Offsets into the prepared text; `end` is exclusive. */
  start: number;
  end: number;
}

/** A fenced code block: info word, then the body up to the next fence. */
export const CODE_FENCE = /```([\w-]*)?[^\n]*\n([\s\S]*?)```/g;

const LOOKS_LIKE_HTML =
  /<!doctype\s+html|<html[\s>]|<head[\s>]|<body[\s>]|<style[\s>]|<script[\s>]|<[a-z][\w:-]*(?:\s+[^>]*)?>[\s\S]*<\/[a-z][\w:-]*>/i;
const DOCUMENT_START = /<!doctype\s+html|<html[\s>]/i;
const DOCUMENT_END = /<\/html\s*>/gi;

// "\[ … \]" anywhere, and a line that holds nothing but "[ … ]": bracket
// delimiters that models write for maths.
const BRACKET_DISPLAY = /\\\[([\s\S]*?)\\\]/dg;
const BRACKET_LINE = /^\s*\[\s*([\s\S]*?)\s*\]\s*$/dgm;
/** Stands in for code and dollar maths, which bracket maths never overlaps. */
export const MASKED = '\u0000';

export interface BracketMaths {
  /** The stretch the formula replaces; `end` is exclusive. */
  start: number;
  end: number;
  /** The formula, trimmed. */
  tex: string;
}

/**
 * The bracket maths of a text, in order: first every "\[" to the next "\]",
 * then every bracketed line outside those. `masked` is the text with code
 * replaced by MASKED (same length); a stretch touching it is left alone.
 */
export function findBracketMaths(text: string, masked: string = text): BracketMaths[] {
  const found: BracketMaths[] = [];
  const take = (pattern: RegExp) => {
    for (const match of masked.matchAll(pattern)) {
      const start = match.index;
      const end = start + match[0].length;
      const [innerStart, innerEnd] = match.indices![1];
      const tex = text.slice(innerStart, innerEnd).trim();
      if (!tex || match[0].includes(MASKED) || found.some((f) => f.start < end && start < f.end)) continue;
      found.push({ start, end, tex });
    }
  };
  take(BRACKET_DISPLAY);
  take(BRACKET_LINE);
  return found.sort((a, b) => a.start - b.start);
}

/** Whether a text may hold bracket maths, so that the typesetter is wanted. */
export function mayHoldBracketMaths(text: string): boolean {
  return findBracketMaths(text, text.replace(CODE_FENCE, (fence) => MASKED.repeat(fence.length))).length > 0;
}

export function looksLikeHtml(text: string): boolean {
  return LOOKS_LIKE_HTML.test(text);
}

function maskCodeFences(text: string): string {
  return text.replace(CODE_FENCE, (fence) => ' '.repeat(fence.length));
}

/** The raw HTML of an answer outside code fences: at most one segment. */
export function extractRawHtml(prepared: string): HtmlSegment[] {
  const masked = maskCodeFences(prepared);
  if (!looksLikeHtml(masked)) return [];
  const documentStart = masked.search(DOCUMENT_START);
  if (documentStart >= 0) {
    DOCUMENT_END.lastIndex = documentStart;
    const close = DOCUMENT_END.exec(prepared);
    const end = close ? close.index + close[0].length : prepared.length;
    return [{ html: prepared.slice(documentStart, end).trim(), start: documentStart, end }];
  }
  const start = masked.search(LOOKS_LIKE_HTML);
  return [{ html: prepared.slice(start).trim(), start, end: prepared.length }];
}

/** The prepared text with the segments cut out, leaving a paragraph break in their place. */
export function removeSegments(prepared: string, segments: readonly HtmlSegment[]): string {
  if (segments.length === 0) return prepared;
  let result = '';
  let cursor = 0;
  for (const segment of [...segments].sort((a, b) => a.start - b.start)) {
    result += prepared.slice(cursor, segment.start);
    if (!result.endsWith('\n')) result += '\n';
    result += '\n';
    cursor = Math.max(cursor, segment.end);
  }
  result += prepared.slice(cursor);
  return result.replace(/\n{4,}/g, '\n\n\n').trim();
}

export function isHtmlPreviewCode(code: string, language: string | undefined): boolean {
  const lang = (language ?? '').trim().toLowerCase();
  return lang === 'html' || lang === 'htm' || looksLikeHtml(code);
}

/** Whether the stored text of a message will show at least one HTML preview. */
export function hasHtmlPreview(text: string | null | undefined): boolean {
  if (!text || !text.trim()) return false;
  if (extractRawHtml(text).length > 0) return true;
  for (const fence of text.matchAll(CODE_FENCE)) {
    if (isHtmlPreviewCode(fence[2] ?? '', fence[1] ?? '')) return true;
  }
  return false;
}
