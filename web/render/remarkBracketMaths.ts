// Bracket maths in answers becomes maths after the Markdown is parsed, so that
// code keeps its brackets: only paragraphs are looked at, and code spans and
// dollar maths inside them are masked. The formula comes from the source, as
// written: the parser's escapes would otherwise eat the TeX's backslashes.
import type { Nodes, Paragraph, PhrasingContent, Root, RootContent, Text } from 'mdast';
import type { InlineMath, Math } from 'mdast-util-math';
import type { VFile } from 'vfile';
import { findBracketMaths, MASKED, type BracketMaths } from './answerText';

/** A paragraph's text as the source has it, without blockquote markers. */
interface ParagraphSource {
  text: string;
  masked: string;
  /** The source offset of each character of `text`. */
  origin: number[];
}

const MASKED_NODES = new Set(['inlineCode', 'inlineMath']);

function maskedRanges(node: Nodes, ranges: Array<[number, number]> = []): Array<[number, number]> {
  if (MASKED_NODES.has(node.type)) {
    const { start, end } = node.position ?? {};
    if (start?.offset !== undefined && end?.offset !== undefined) ranges.push([start.offset, end.offset]);
  } else if ('children' in node) {
    for (const child of node.children) maskedRanges(child, ranges);
  }
  return ranges;
}

function paragraphSource(source: string, paragraph: Paragraph, quoteDepth: number): ParagraphSource | null {
  const start = paragraph.position?.start.offset;
  const end = paragraph.position?.end.offset;
  // Both kinds of bracket maths hold an opening bracket; most paragraphs have none.
  if (start === undefined || end === undefined || !source.slice(start, end).includes('[')) return null;
  const masks = maskedRanges(paragraph);
  const quoteMarkers = new RegExp(`^(?:[ \\t]*>[ \\t]?){0,${quoteDepth}}`);
  let text = '';
  let masked = '';
  const origin: number[] = [];
  for (let lineStart = start; lineStart < end; ) {
    const newline = source.indexOf('\n', lineStart);
    const lineEnd = newline < 0 || newline >= end ? end : newline + 1;
    const skip = lineStart === start ? 0 : quoteMarkers.exec(source.slice(lineStart, lineEnd))![0].length;
    for (let at = lineStart + skip; at < lineEnd; at++) {
      text += source[at];
      masked += masks.some(([from, to]) => from <= at && at < to) ? MASKED : source[at];
      origin.push(at);
    }
    lineStart = lineEnd;
  }
  return { text, masked, origin };
}

function displayMaths(tex: string): Math {
  // The shape the maths extension gives "$$" blocks, so they draw alike.
  const code = {
    type: 'element' as const,
    tagName: 'code',
    properties: { className: ['language-math', 'math-display'] },
    children: [{ type: 'text' as const, value: tex }],
  };
  return { type: 'math', value: tex, data: { hName: 'pre', hChildren: [code] } };
}

function inlineMaths(tex: string): InlineMath {
  return {
    type: 'inlineMath',
    value: tex,
    data: { hName: 'code', hProperties: { className: ['language-math', 'math-inline'] }, hChildren: [{ type: 'text', value: tex }] },
  };
}

/** For each offset into `raw`, the offset into the parsed `value` it lines up with; null when they do not line up. */
function alignOffsets(raw: string, value: string): number[] | null {
  const aligned: number[] = [];
  let at = 0;
  for (const char of raw) {
    for (let unit = 0; unit < char.length; unit++) aligned.push(at);
    if (value.startsWith(char, at)) at += char.length;
  }
  aligned.push(at);
  return at === value.length ? aligned : null;
}

/** A text node with the formulas that lie wholly inside it cut out as inline maths. */
function splitText(node: Text, source: string, formulas: ReadonlyArray<{ from: number; to: number; tex: string }>): PhrasingContent[] {
  const start = node.position?.start.offset;
  const end = node.position?.end.offset;
  if (start === undefined || end === undefined) return [node];
  const inside = formulas.filter((f) => start <= f.from && f.to <= end);
  const aligned = inside.length > 0 ? alignOffsets(source.slice(start, end), node.value) : null;
  if (!aligned) return [node];
  const pieces: PhrasingContent[] = [];
  let cursor = 0;
  for (const formula of inside) {
    const from = aligned[formula.from - start];
    if (from > cursor) pieces.push({ type: 'text', value: node.value.slice(cursor, from) });
    pieces.push(inlineMaths(formula.tex));
    cursor = aligned[formula.to - start];
  }
  if (cursor < node.value.length) pieces.push({ type: 'text', value: node.value.slice(cursor) });
  return pieces;
}

function withBracketMaths(paragraph: Paragraph, source: string, quoteDepth: number): RootContent {
  const written = paragraphSource(source, paragraph, quoteDepth);
  const found: BracketMaths[] = written ? findBracketMaths(written.text, written.masked) : [];
  if (!written || found.length === 0) return paragraph;
  const [first] = found;
  if (found.length === 1 && !written.text.slice(0, first.start).trim() && !written.text.slice(first.end).trim()) {
    return displayMaths(first.tex);
  }
  // Within running text a formula is inline, as "$$" maths there is.
  const formulas = found.map((f) => ({ from: written.origin[f.start], to: written.origin[f.end - 1] + 1, tex: f.tex }));
  paragraph.children = paragraph.children.flatMap((child) => (child.type === 'text' ? splitText(child, source, formulas) : [child]));
  return paragraph;
}

function rewriteBlocks(parent: Root | Extract<Nodes, { children: unknown }>, source: string, quoteDepth: number): void {
  for (const [index, child] of parent.children.entries()) {
    if (child.type === 'paragraph') {
      (parent.children as RootContent[])[index] = withBracketMaths(child, source, quoteDepth);
    } else if ('children' in child) {
      rewriteBlocks(child, source, quoteDepth + (child.type === 'blockquote' ? 1 : 0));
    }
  }
}

/**
 * A remark plugin: "\[ … \]" and lines that hold nothing but "[ … ]" become
 * maths; a paragraph that is one such formula becomes display maths.
 */
export function remarkBracketMaths() {
  return (tree: Root, file: VFile) => rewriteBlocks(tree, String(file.value ?? ''), 0);
}
