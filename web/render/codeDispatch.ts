// What a fenced block of an answer becomes: chart, HTML preview or code box.
import type { Element, ElementContent } from 'hast';
import { stableBlockId } from './blockId';
import { isHtmlPreviewCode } from './answerText';

const CHART_LANGUAGES = new Set(['chart', 'pelko-chart', 'echarts']);

export type CodeBlockKind =
  | { kind: 'chart'; request: object }
  | { kind: 'html'; code: string }
  | { kind: 'code'; code: string; language: string };

function textOf(nodes: readonly ElementContent[]): string {
  let text = '';
  for (const node of nodes) {
    if (node.type === 'text') text += node.value;
    else if (node.type === 'element') text += textOf(node.children);
  }
  return text;
}

const classesOf = (element: Element): string[] => {
  const value = element.properties?.className;
  if (Array.isArray(value)) return value.map(String);
  return typeof value === 'string' ? String(value).split(/\s+/) : [];
};

export function hasClass(element: Element | undefined, name: string): boolean {
  return element ? classesOf(element).includes(name) : false;
}

export function codeChild(pre: Element | undefined): Element | undefined {
  return pre?.children.find((child): child is Element => child.type === 'element' && child.tagName === 'code');
}

/** The fence's first info word, as the parser put it into the class list. */
export function codeLanguage(code: Element | undefined): string {
  const marker = code ? classesOf(code).find((name) => name.startsWith('language-')) : undefined;
  return marker ? marker.slice('language-'.length) : '';
}

/** The block's text with the one trailing line break the parser adds removed. */
export function codeText(code: Element | undefined): string {
  return code ? textOf(code.children).replace(/\n$/, '') : '';
}

export function classifyCodeBlock(code: string, language: string): CodeBlockKind {
  if (CHART_LANGUAGES.has(language.toLowerCase())) {
    try {
      const parsed: unknown = JSON.parse(code);
      if (typeof parsed === 'object' && parsed !== null) return { kind: 'chart', request: parsed };
    } catch {
      // Not a chart after all: the next rules decide.
    }
  }
  if (isHtmlPreviewCode(code, language)) return { kind: 'html', code };
  return { kind: 'code', code, language };
}

export interface SourcePosition {
  line?: number;
  column?: number;
  offset?: number;
}

export function codeBlockId(language: string, start: SourcePosition | undefined, contentKey?: string): string {
  const lang = language || 'plain';
  const line = start?.line ?? 0;
  const column = start?.column ?? 0;
  if (contentKey) return stableBlockId('code', `${contentKey}:code:${lang}:${line}:${column}`);
  const where = typeof start?.offset === 'number' ? String(start.offset) : `${line}:${column}`;
  return stableBlockId('code', `${lang}:${where}`);
}

export function rawHtmlSourceId(segmentNumber: number, segmentStart: number, contentKey?: string): string {
  return stableBlockId('raw-html', contentKey ? `${contentKey}:${segmentNumber}` : `${segmentNumber}:${segmentStart}`);
}
