import { describe, expect, it } from 'vitest';
import { extractRawHtml, findBracketMaths, hasHtmlPreview, MASKED, removeSegments } from './answerText';

const markdownAndHtml = (text: string) => {
  const segments = extractRawHtml(text);
  return { markdown: removeSegments(text, segments), html: segments.map((s) => s.html) };
};

describe('findBracketMaths', () => {
  const texOf = (text: string, masked?: string) =>
    findBracketMaths(text, masked).map(({ start, end, tex }) => [text.slice(start, end), tex]);

  it.each([
    ['a line of bracketed maths', 'Sum:\n[ 1 + 1 ]\nend', [['[ 1 + 1 ]', '1 + 1']]],
    ['bracket maths inside a sentence, as written', 'so \\[x \\\\ y\\] holds', [['\\[x \\\\ y\\]', 'x \\\\ y']]],
    ['bracket maths over lines', '\\[\n  a = b\n\\]', [['\\[\n  a = b\n\\]', 'a = b']]],
    ['a bracketed block over lines', '[\n  x = 1\n]', [['[\n  x = 1\n]', 'x = 1']]],
    ['both kinds, in order', '[ b ]\nthen \\[a\\]', [['[ b ]', 'b'], ['\\[a\\]', 'a']]],
    ['a link in running text', 'see [docs](http://x) now', []],
    ['empty brackets', '[ ]\n\\[\\]', []],
  ])('finds %s', (_name, text, expected) => {
    expect(texOf(text)).toEqual(expected);
  });

  it('leaves stretches that touch masked code alone', () => {
    const text = '`\\[x\\]` and\n[ `a` ]';
    const masked = text.replace(/`[^`]*`/g, (code) => MASKED.repeat(code.length));
    expect(texOf(text, masked)).toEqual([]);
  });
});

describe('raw HTML segments', () => {
  it.each([
    ['an answer that is only HTML', '<b>x</b>', '', ['<b>x</b>']],
    ['HTML starting mid-sentence runs to the end', 'Use <b>bold</b> here', 'Use', ['<b>bold</b> here']],
    [
      'a whole document keeps the text after it as Markdown',
      'Intro\n<!doctype html><html><body>hi</body></html>\n\nAfter it.',
      'Intro\n\n\nAfter it.',
      ['<!doctype html><html><body>hi</body></html>'],
    ],
    ['an unclosed document runs to the end', 'x\n<html>\n<p>a</p>', 'x', ['<html>\n<p>a</p>']],
    ['HTML inside a code fence is not raw', '```html\n<b>x</b>\n```\n', '```html\n<b>x</b>\n```\n', []],
    ['a lone tag is not a segment', 'line one<br>line two', 'line one<br>line two', []],
    ['a script element in prose', 'Hi <script>alert(1)</script>', 'Hi', ['<script>alert(1)</script>']],
  ])('%s', (_name, input, markdown, html) => {
    expect(markdownAndHtml(input)).toEqual({ markdown, html });
  });

  it('gives offsets into the prepared text and collapses the gap it leaves', () => {
    const prepared = 'A\n\n\n\n<div>x</div>';
    const [segment] = extractRawHtml(prepared);
    expect(prepared.slice(segment.start, segment.end)).toBe('<div>x</div>');
    expect(removeSegments(prepared, [segment])).toBe('A');
    expect(removeSegments('A\n\n\n\n<div>x</div>\n\n\n\nB', [{ html: '<div>x</div>', start: 5, end: 17 }])).toBe('A\n\n\nB');
  });
});

describe('hasHtmlPreview', () => {
  it.each([
    ['blank text', '   ', false],
    ['plain prose', 'Just **text** and `<b>` code.', false],
    ['raw HTML', 'Look: <div>a</div>', true],
    ['a python block holding HTML', '```python\nprint("<div>a</div>")\n```', true],
    ['an html block', '```html\n<p>\n```', true],
    ['a code block without HTML', '```js\nlet a = 1 < 2;\n```', false],
  ])('%s', (_name, text, expected) => {
    expect(hasHtmlPreview(text)).toBe(expected);
  });
});
