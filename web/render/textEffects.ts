// The two effects shared by all message text: search marks and the letter
// reveal. Pure text logic; the React and Markdown-tree adapters sit beside it.

export const REVEAL_LETTER_LIMIT = 260;
export const LETTER_CLASS = 'pelko-message-letter';
export const LETTER_INDEX_VARIABLE = '--pelko-message-letter-index';
export const REVEAL_CONTAINER_CLASS = 'pelko-message-reveal';
export const REVEALED_CONTAINER_CLASS = 'pelko-message-revealed';
export const REVEAL_ANIMATION = 'pelko-message-letter-reveal';
export const REVEAL_STEP_VARIABLE = '--pelko-message-letter-step';
export const SEARCH_MARK_CLASS =
  'pelko-search-mark rounded-[4px] px-[2px] bg-yellow-300/20 text-yellow-100 ring-1 ring-yellow-300/25';

/** Letters revealed so far in one message, and the running element key. */
export interface RevealCounter {
  index: number;
  key: number;
}

export function createRevealCounter(): RevealCounter {
  return { index: 0, key: 0 };
}

export interface RevealPiece {
  text: string;
  /** Reveal index of the element. */
  index: number;
  /** The grouped rest of a run after the letter limit. */
  tail: boolean;
  key: number;
}

/** Splits one text run into reveal elements, advancing the message's counter. */
export function revealPieces(text: string, counter: RevealCounter): RevealPiece[] {
  const points = Array.from(text);
  const pieces: RevealPiece[] = [];
  let i = 0;
  for (; i < points.length && counter.index < REVEAL_LETTER_LIMIT; i += 1) {
    pieces.push({ text: points[i], index: counter.index, tail: false, key: counter.key });
    counter.index += 1;
    counter.key += 1;
  }
  if (i < points.length) {
    const rest = points.slice(i);
    pieces.push({ text: rest.join(''), index: REVEAL_LETTER_LIMIT, tail: true, key: counter.key });
    counter.index += rest.length;
    counter.key += 1;
  }
  return pieces;
}

/** The CSS value of a message's reveal step: short messages reveal slower per letter. */
export function revealStep(text: string | null | undefined): string {
  const length = (text ?? '').replace(/\s+/g, ' ').trim().length;
  const step = Math.max(2.5, Math.min(8, 760 / Math.max(1, Math.min(length, REVEAL_LETTER_LIMIT))));
  return `${step.toFixed(1)}ms`;
}

const escapeRegExp = (word: string) => word.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

/** The search pattern of a query: its words in order, any white space between them. */
export function buildSearchPattern(query: string | null | undefined): RegExp | null {
  const words = (query ?? '').replace(/\s+/g, ' ').trim();
  if (!words) return null;
  try {
    return new RegExp(words.split(' ').map(escapeRegExp).join('\\s+'), 'giu');
  } catch {
    return null;
  }
}

export interface SearchPiece {
  text: string;
  match: boolean;
}

/** Splits one text run at the pattern's matches. */
export function splitBySearch(text: string, pattern: RegExp | null): SearchPiece[] {
  if (!pattern || !text) return [{ text, match: false }];
  const search = new RegExp(pattern.source, pattern.flags.includes('g') ? pattern.flags : `${pattern.flags}g`);
  const pieces: SearchPiece[] = [];
  let cursor = 0;
  for (let found = search.exec(text); found; found = search.exec(text)) {
    if (found[0] === '') break;
    if (found.index > cursor) pieces.push({ text: text.slice(cursor, found.index), match: false });
    pieces.push({ text: found[0], match: true });
    cursor = found.index + found[0].length;
  }
  if (cursor < text.length) pieces.push({ text: text.slice(cursor), match: false });
  return pieces;
}
