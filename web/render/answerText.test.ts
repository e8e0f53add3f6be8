import { describe, expect, it } from 'vitest';
import { extractRawHtml, hasHtmlPreview, prepareAnswerText, removeSegments } from './answerText';

const markdownAndHtml = (text: string) => {
  const prepared = prepareAnswerText(text);
  const segments = extractRawHtml(prepared);
  return { markdown: removeSegments(prepared, segments), html: segments.map((s) => s.html) };
};

describe('prepareAnswerText', () => {
  it.each([
    ['a line of bracketed maths', 'Sum:\n[ 1 + 1 ]\nend', 'Sum:\n$$1 + 1$$\nend'],
    ['a bracketed line with the blank lines around it', 'a\n\n[ x^2 ]\n\nb', 'a\n$$x^2$$\nb'],
    ['bracket maths inside a sentence', 'so \\[x\\] holds', 'so $$x$$ holds'],
    ['bracket maths over lines', '\\[\n  a = b\n\\]', '$$a = b$$'],
    ['a link in running text', 'see [docs](http://x) now', 'see [docs](http://x) now'],
  ])('rewrites %s', (_name, input, expected) => {
    expect(prepareAnswerText(input)).toBe(expected);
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
