import { describe, expect, it } from 'vitest';
import { stableBlockId } from './blockId';
import { markdownFileName, readMarkdownFileBlock } from './markdownFile';
import { buildSearchPattern, createRevealCounter, revealPieces, revealStep, splitBySearch } from './textEffects';

describe('stableBlockId', () => {
  it.each([
    ['code', 'abc', 'code-22ci-3'],
    ['math', '', 'math-0-0'],
  ])('%s of %j', (prefix, text, id) => {
    expect(stableBlockId(prefix, text)).toBe(id);
  });

  it('wraps long texts to 32 bits and counts UTF-16 units', () => {
    const id = stableBlockId('x', 'é😀'.repeat(500));
    expect(id).toMatch(/^x-[0-9a-z]{1,7}-1500$/);
    expect(parseInt(id.split('-')[1], 36)).toBeLessThanOrEqual(2 ** 31);
  });
});

describe('letter reveal', () => {
  it('reveals 260 letters one by one and groups the rest of a run at index 260', () => {
    const counter = createRevealCounter();
    const pieces = revealPieces('a'.repeat(300), counter);
    expect(pieces).toHaveLength(261);
    expect(pieces[259]).toMatchObject({ text: 'a', index: 259, tail: false });
    expect(pieces[260]).toMatchObject({ text: 'a'.repeat(40), index: 260, tail: true });
    expect(counter).toEqual({ index: 300, key: 261 });
  });

  it('continues the count across runs and splits by code point', () => {
    const counter = createRevealCounter();
    revealPieces('x'.repeat(258), counter);
    const pieces = revealPieces('😀é🙂ok', counter);
    expect(pieces.map((p) => [p.text, p.index, p.tail])).toEqual([
      ['😀', 258, false],
      ['é', 259, false],
      ['🙂ok', 260, true],
    ]);
    expect(revealPieces('more', counter)).toEqual([{ text: 'more', index: 260, tail: true, key: 261 }]);
  });

  it.each([
    ['', '8.0ms'],
    ['a'.repeat(50), '8.0ms'],
    ['a'.repeat(95), '8.0ms'],
    ['a'.repeat(96), '7.9ms'],
    ['a'.repeat(260), '2.9ms'],
    ['a'.repeat(5000), '2.9ms'],
    [`  ${'ab   '.repeat(40)}  `, '6.4ms'],
  ])('step of a %#th text is %s', (text, step) => {
    expect(revealStep(text)).toBe(step);
  });
});

describe('search pattern', () => {
  const marked = (text: string, query: string) =>
    splitBySearch(text, buildSearchPattern(query))
      .filter((p) => p.match)
      .map((p) => p.text);

  it.each([
    ['words across any white space', 'Say Hello   World\tnow', 'hello world', ['Hello   World']],
    ['every match, case-insensitive', 'ab AB aB', ' ab ', ['ab', 'AB', 'aB']],
    ['special characters literally', 'cost (a+b)*2 is', '(a+b)*2', ['(a+b)*2']],
    ['Unicode case folding', 'ПРИВЕТ мир', 'привет', ['ПРИВЕТ']],
    ['nothing for an empty query', 'text', '   ', []],
  ])('%s', (_name, text, query, expected) => {
    expect(marked(text, query)).toEqual(expected);
  });

  it('keeps the text around the matches in order', () => {
    expect(splitBySearch('a-x-b-x', buildSearchPattern('x'))).toEqual([
      { text: 'a-', match: false },
      { text: 'x', match: true },
      { text: '-b-', match: false },
      { text: 'x', match: true },
    ]);
  });
});

describe('Markdown file blocks', () => {
  it.each([
    ['My Notes', 'my-notes.md'],
    ['Report: Q1', 'report-q1.md'],
    ['  a\\b/c*?"<>|d  ', 'a-b-c-d.md'],
    ['--Plan.MD--', 'plan.md'],
    ['notes.md', 'notes.md'],
    ['', 'yourname.md'],
    [' :: ', 'yourname.md'],
  ])('%j saves as %s', (name, fileName) => {
    expect(markdownFileName(name)).toBe(fileName);
  });

  it('takes the name from a leading comment and drops the comment', () => {
    expect(readMarkdownFileBlock('<!-- filename: My Notes -->\n# Title\n')).toEqual({ content: '# Title\n', fileName: 'my-notes.md' });
    expect(readMarkdownFileBlock('# Title\n<!-- filename: x -->')).toEqual({
      content: '# Title\n<!-- filename: x -->',
      fileName: 'yourname.md',
    });
  });
});
