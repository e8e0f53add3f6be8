import { Children, cloneElement, isValidElement, type CSSProperties, type ReactElement, type ReactNode } from 'react';
import {
  buildSearchPattern,
  LETTER_CLASS,
  LETTER_INDEX_VARIABLE,
  revealPieces,
  SEARCH_MARK_CLASS,
  splitBySearch,
  type RevealCounter,
} from './textEffects';

/** Wraps every match of the query in a mark; an empty query leaves the text as it is. */
export function highlightSearch(text: string, query: string | null | undefined, _isDark = true, keyPrefix = 'search'): ReactNode {
  const pattern = buildSearchPattern(query);
  if (!pattern) return text;
  const pieces = splitBySearch(text, pattern);
  if (!pieces.some((piece) => piece.match)) return text;
  return pieces.map((piece, i) =>
    piece.match ? (
      <mark key={`${keyPrefix}-mark-${i}`} className={SEARCH_MARK_CLASS}>
        {piece.text}
      </mark>
    ) : (
      piece.text
    ),
  );
}

function revealRun(text: string, keyPrefix: string, counter: RevealCounter): ReactNode[] {
  return revealPieces(text, counter).map((piece) => (
    <span
      key={piece.tail ? `${keyPrefix}-tail-${piece.key}` : `${keyPrefix}-${piece.key}`}
      className={LETTER_CLASS}
      style={{ [LETTER_INDEX_VARIABLE]: piece.index } as CSSProperties}
    >
      {piece.text}
    </span>
  ));
}

/**
 * Splits text (plain, or what `highlightSearch` made of it) into reveal
 * letters in document order; marks keep their letters inside.
 */
export function revealText(node: ReactNode, keyPrefix: string, counter: RevealCounter): ReactNode {
  if (typeof node === 'string') return revealRun(node, keyPrefix, counter);
  if (typeof node === 'number') return revealRun(String(node), keyPrefix, counter);
  if (Array.isArray(node)) return Children.map(node, (child) => revealText(child, keyPrefix, counter));
  if (isValidElement<{ children?: ReactNode }>(node) && node.props.children !== undefined) {
    return cloneElement(node as ReactElement<{ children?: ReactNode }>, undefined, revealText(node.props.children, keyPrefix, counter));
  }
  return node;
}

/** The reveal over already-drawn children (marks and plain text runs). */
export const revealChildren = revealText;
