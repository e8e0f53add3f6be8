// Search marks and reveal letters laid over a rendered answer, applied to the
// HTML tree before it becomes elements so that document order is exact.
import type { Element, ElementContent, Root, RootContent } from 'hast';
import {
  LETTER_CLASS,
  LETTER_INDEX_VARIABLE,
  revealPieces,
  SEARCH_MARK_CLASS,
  splitBySearch,
  type RevealCounter,
} from './textEffects';

const REVEAL_BLOCKS = new Set(['h1', 'h2', 'h3', 'h4', 'p', 'li', 'td', 'th']);
// Code, preformatted text and maths (delivered as code elements) keep their text.
const OPAQUE = new Set(['code', 'pre', 'svg', 'math', 'script', 'style']);
// Their own text is only the line breaks between their items.
const CONTAINERS = new Set(['ul', 'ol', 'table', 'thead', 'tbody', 'tfoot', 'tr', 'blockquote', 'section']);

export interface TextEffectOptions {
  pattern: RegExp | null;
  /** Absent: no reveal letters. */
  counter?: RevealCounter;
}

function letters(text: string, counter: RevealCounter | undefined): ElementContent[] {
  if (!counter) return [{ type: 'text', value: text }];
  return revealPieces(text, counter).map((piece) => ({
    type: 'element',
    tagName: 'span',
    properties: { className: [LETTER_CLASS], style: `${LETTER_INDEX_VARIABLE}:${piece.index}` },
    children: [{ type: 'text', value: piece.text }],
  }));
}

function transformText(value: string, options: TextEffectOptions): ElementContent[] {
  return splitBySearch(value, options.pattern).flatMap((piece): ElementContent[] =>
    piece.match
      ? [
          {
            type: 'element',
            tagName: 'mark',
            properties: { className: SEARCH_MARK_CLASS.split(' ') },
            children: letters(piece.text, options.counter),
          },
        ]
      : letters(piece.text, options.counter),
  );
}

const isContainer = (node: Root | Element) => node.type === 'element' && CONTAINERS.has(node.tagName);

function walk(parent: Root | Element, inBlock: boolean, options: TextEffectOptions): void {
  const next: RootContent[] = [];
  let changed = false;
  for (const child of parent.children) {
    if (child.type === 'text' && inBlock && child.value !== '' && !isContainer(parent)) {
      next.push(...transformText(child.value, options));
      changed = true;
      continue;
    }
    if (child.type === 'element' && !OPAQUE.has(child.tagName)) {
      walk(child, inBlock || REVEAL_BLOCKS.has(child.tagName), options);
    }
    next.push(child);
  }
  if (changed) parent.children = next as typeof parent.children;
}

/** A rehype plugin: marks the query and splits revealable text into letters. */
export function rehypeTextEffects(options: TextEffectOptions) {
  return (tree: Root) => {
    if (!options.pattern && !options.counter) return;
    walk(tree, false, options);
  };
}
