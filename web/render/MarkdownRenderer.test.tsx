// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MarkdownRenderer } from './MarkdownRenderer';
import { stableBlockId } from './blockId';

const charts = vi.hoisted(() => ({ options: [] as unknown[] }));
// The page's canvas is not available here; the chart's option is what matters.
vi.mock('./echartsCore', () => ({
  createChart: () => ({ setOption: (option: unknown) => charts.options.push(option), resize: () => {}, dispose: () => {} }),
}));

// The live preview is its own module; here a stand-in shows what it was given.
vi.mock('./preview/module', () => ({
  htmlPreviewModule: {
    name: 'HtmlPreviewStandIn',
    importer: async () => ({
      HtmlPreviewBlock: (props: { code: string; sourceId: string; initialFullscreenGroupId?: string }) => (
        <pre data-testid="html-preview" data-source-id={props.sourceId} data-group={props.initialFullscreenGroupId}>
          {props.code}
        </pre>
      ),
    }),
  },
}));

const LOAD = { timeout: 20000 };
const previewIn = async (container: Element) => {
  await waitFor(() => expect(container.querySelector('[data-testid="html-preview"]')).not.toBeNull(), LOAD);
  return container.querySelector('[data-testid="html-preview"]') as HTMLElement;
};

async function renderAnswer(content: string, props: Partial<Parameters<typeof MarkdownRenderer>[0]> = {}) {
  const view = render(<MarkdownRenderer content={content} {...props} />);
  await waitFor(() => expect(view.container.querySelector('.markdown-content')).not.toBeNull(), LOAD);
  return view.container;
}

const textOf = (element: Element | null) => element?.textContent ?? '';

beforeEach(() => {
  charts.options.length = 0;
  (window as unknown as { pwned?: boolean }).pwned = undefined;
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('hostile answers', { timeout: 30000 }, () => {
  it('never turns links, images or autolinks with other schemes into addresses', async () => {
    const container = await renderAnswer(
      [
        '[a](javascript:alert(1)) [b](JaVaScRiPt:alert(1)) [c](data:text/html,x) [d](java%0ascript:alert(1))',
        '<javascript:alert(1)> ![i](javascript:alert(1)) [ok](https://example.com/x) [rel](docs/a.md) [mail](mailto:a@b.c)',
      ].join('\n\n'),
    );
    const addresses = [...container.querySelectorAll('[href],[src]')].map((el) => el.getAttribute('href') ?? el.getAttribute('src'));
    expect(addresses.filter((a) => a && !/^(https:|mailto:|docs\/)/.test(a))).toEqual([]);
    expect(addresses).toEqual(expect.arrayContaining(['https://example.com/x', 'docs/a.md', 'mailto:a@b.c']));
    const outside = container.querySelector('a[href="https://example.com/x"]')!;
    expect(outside.getAttribute('target')).toBe('_blank');
    expect(outside.getAttribute('rel')).toBe('noopener noreferrer');
  });

  it('typesets TeX links and HTML commands as text, never as elements', async () => {
    const container = await renderAnswer(
      '$\\href{javascript:alert(1)}{click}$ and $<img src=x onerror="window.pwned=true">$\n\n$$\n\\url{javascript:alert(2)} \\htmlId{x}{y}\n$$',
    );
    expect(container.querySelector('a, img, script')).toBeNull();
    expect(container.querySelectorAll('.katex, .katex-error').length).toBe(3);
    expect((window as unknown as { pwned?: boolean }).pwned).toBeUndefined();
  });

  it('shows raw HTML in prose as source, never as live markup', async () => {
    const lone = await renderAnswer('Hi <img src=x onerror="window.pwned=true"> there');
    expect(lone.querySelector('img')).toBeNull();
    expect(textOf(lone).replace(/\s+/g, ' ')).toBe('Hi <img src=x onerror="window.pwned=true"> there');
    cleanup();

    const container = await renderAnswer('Hi\n\nthen <script>window.pwned = true</script> and <b>bold</b>');
    expect(container.querySelector('script, b')).toBeNull();
    // The HTML goes to the preview (a sandboxed frame of its own) as text.
    expect(textOf(await previewIn(container))).toBe('<script>window.pwned = true</script> and <b>bold</b>');
    expect((window as unknown as { pwned?: boolean }).pwned).toBeUndefined();
  });

  it('highlights code without letting its text become markup', async () => {
    const container = await renderAnswer('```js\nconst a = "<img src=x onerror=alert(1)>";\n```');
    expect(container.querySelector('code.hljs .hljs-string')).not.toBeNull();
    expect(container.querySelector('img')).toBeNull();
  });

  it('hands the chart library an option without HTML formatters or outside images', async () => {
    const request = {
      option: {
        tooltip: { formatter: '<img src=x onerror="window.pwned=true">', renderMode: 'html' },
        series: [{ type: 'bar', data: [1], label: { show: true, formatter: '<img src=x onerror=alert(1)>' }, symbol: 'image://https://evil.example/x.png' }],
      },
    };
    const container = await renderAnswer('```chart\n' + JSON.stringify(request) + '\n```');
    await waitFor(() => expect(charts.options).toHaveLength(1), LOAD);
    expect(charts.options[0]).toEqual({
      tooltip: { renderMode: 'richText' },
      series: [{ type: 'bar', data: [1], label: { show: true } }],
    });
    expect(container.querySelector('img')).toBeNull();
  });
});

describe('answer layout', { timeout: 30000 }, () => {
  it('draws tables, footnotes, task lists, strikethrough, maths boxes and labelled code boxes', async () => {
    const container = await renderAnswer(
      [
        '| a | b |\n|---|---|\n| 1 | 2 |',
        '- [x] done ~~old~~ note[^1]',
        '[^1]: the note',
        '$$\nE = mc^2\n$$',
        '```python\nprint(1)\n```',
        '```\nplain\n```',
      ].join('\n\n'),
    );
    expect(container.querySelectorAll('table td')).toHaveLength(2);
    expect(container.querySelector('input[type="checkbox"]')).not.toBeNull();
    expect(container.querySelector('del')).not.toBeNull();
    expect(container.querySelector('section.footnotes, [data-footnotes]')).not.toBeNull();
    const boxes = [...container.querySelectorAll('[data-block-id]')];
    expect(boxes.map((box) => box.getAttribute('data-block-id')?.split('-')[0])).toEqual(['math', 'code', 'code']);
    expect(textOf(boxes[0].firstElementChild)).toBe('LaTeX');
    expect(boxes[0].querySelector('button')?.getAttribute('aria-label')).toBe('Copy LaTeX source');
    expect(boxes[0].querySelector('annotation')?.textContent).toBe('E = mc^2');
    expect(textOf(boxes[1].firstElementChild)).toBe('python');
    expect(boxes[1].querySelector('code.hljs')).not.toBeNull();
    expect(boxes[2].querySelector('code.hljs')).toBeNull();
    expect(textOf(boxes[2].querySelector('code'))).toBe('plain');
  });

  const displayTex = (container: Element) =>
    [...container.querySelectorAll('[data-block-id^="math-"] annotation')].map((a) => a.textContent);
  const inlineTex = (container: Element) => [...container.querySelectorAll('.pelko-inline-maths annotation')].map((a) => a.textContent);

  it.each([
    ['a JSON array', '```json\n[\n  1,\n  2\n]\n```', '[\n  1,\n  2\n]'],
    ['a one-line JSON array', 'Data:\n\n```json\n[1, 2, 3]\n```', '[1, 2, 3]'],
    ['a bracketed line', '```\n[ x^2 ]\n```', '[ x^2 ]'],
    ['shell output that looks like maths', '~~~sh\n$ echo \\[a\\] $$b$$\n[ OK ]\n~~~', '$ echo \\[a\\] $$b$$\n[ OK ]'],
    ['inline code', 'Run `\\[x\\]` and `[ y ]` now', '\\[x\\][ y ]'],
  ])('keeps the brackets of %s in code as written', async (_name, content, code) => {
    const container = await renderAnswer(content);
    expect([...container.querySelectorAll('code')].map((c) => c.textContent).join('')).toBe(code);
    expect(container.querySelector('.katex, .pelko-maths-source')).toBeNull();
  });

  it.each([
    ['a bracketed line between paragraphs', 'a\n\n[ x^2 ]\n\nb', ['x^2'], []],
    ['bracket maths over lines, with its backslashes', '\\[\n  a \\\\ b = \\{c\\}\n\\]', ['a \\\\ b = \\{c\\}'], []],
    ['a bracketed block in a quote', '> [\n> y = 1\n> ]', ['y = 1'], []],
    ['bracket maths inside a sentence', 'so \\[x\\] holds *here*', [], ['x']],
    ['a bracketed line within a paragraph', 'Sum:\n[ 1 + 1 ]\nend', [], ['1 + 1']],
  ])('draws %s as maths', async (_name, content, display, inline) => {
    const container = await renderAnswer(content);
    expect({ display: displayTex(container), inline: inlineTex(container) }).toEqual({ display, inline });
  });

  it('keeps the text around inline bracket maths', async () => {
    const container = await renderAnswer('so \\[x\\] holds *here*');
    const paragraph = container.querySelector('p')!;
    paragraph.querySelector('.pelko-inline-maths')!.replaceWith('x');
    expect(paragraph.textContent).toBe('so x holds here');
    expect(paragraph.querySelector('em')?.textContent).toBe('here');
  });

  it('shows a chart block with broken JSON as a code box headed "chart"', async () => {
    const container = await renderAnswer('```chart\n{"rows": [\n```');
    const box = container.querySelector('[data-block-id]');
    expect(textOf(box?.firstElementChild ?? null)).toBe('chart');
    expect(textOf(box?.querySelector('pre') ?? null)).toBe('{"rows": [');
  });

  it('draws the empty-data message for a chart without numbers', async () => {
    const container = await renderAnswer('```chart\n{"rows": []}\n```');
    await waitFor(() => expect(textOf(container)).toContain('Chart data is empty or missing numeric values.'), LOAD);
  });

  it.each([
    ['only HTML', '<b>x</b>', '', '<b>x</b>', stableBlockId('raw-html', 'chat-1-msg-0:0')],
    ['HTML after a word', 'Use <b>bold</b> here', 'Use', '<b>bold</b> here', stableBlockId('raw-html', 'chat-1-msg-0:0')],
    [
      'a document before a paragraph',
      '<!doctype html><html><p>x</p></html>\n\nAfter',
      'After',
      '<!doctype html><html><p>x</p></html>',
      stableBlockId('raw-html', 'chat-1-msg-0:0'),
    ],
    ['a python block holding HTML', 'Look:\n\n```python\n<div>a</div>\n```', 'Look:', '<div>a</div>', stableBlockId('code', 'chat-1-msg-0:code:python:3:1')],
  ])('puts %s into one preview after the Markdown', async (_name, content, markdown, html, sourceId) => {
    const container = await renderAnswer(content, { contentKey: 'chat-1-msg-0' });
    const root = container.querySelector('.markdown-content')!;
    const preview = await previewIn(root);
    expect(root.lastElementChild?.contains(preview)).toBe(true);
    expect(preview.textContent).toBe(html);
    expect(preview.dataset).toMatchObject({ sourceId, group: 'chat-1-msg-0' });
    expect(textOf(root).slice(0, textOf(root).length - html.length).trim()).toBe(markdown);
  });

  it('groups the previews of an answer without a row key by its text', async () => {
    const container = await renderAnswer('<i>x</i>');
    expect((await previewIn(container)).dataset).toMatchObject({
      sourceId: stableBlockId('raw-html', '0:0'),
      group: stableBlockId('html-preview-group', '<i>x</i>'),
    });
  });

  it('saves a Markdown block under its comment name and shows it without the comment', async () => {
    const saved: Array<{ name: string; href: string }> = [];
    URL.createObjectURL = vi.fn(() => 'blob:md');
    URL.revokeObjectURL = vi.fn();
    vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
      saved.push({ name: this.download, href: this.href });
    });
    const container = await renderAnswer('```md\n<!-- filename: My Notes -->\n# Plan\n```\n\n```markdown\nplain\n```');
    const buttons = container.querySelectorAll('button[aria-label="Download Markdown"]');
    expect(buttons).toHaveLength(2);
    expect(textOf(container.querySelector('pre'))).toBe('# Plan');
    fireEvent.click(buttons[0]);
    fireEvent.click(buttons[1]);
    expect(saved).toEqual([
      { name: 'my-notes.md', href: 'blob:md' },
      { name: 'yourname.md', href: 'blob:md' },
    ]);
    expect(URL.revokeObjectURL).toHaveBeenCalledTimes(2);
  });

  it('moves the one copy check mark to the block copied last', async () => {
    const writeText = vi.fn(async () => {});
    Object.defineProperty(navigator, 'clipboard', { configurable: true, value: { writeText } });
    const container = await renderAnswer('```js\nfirst\n```\n\n$$\nx^2\n$$');
    const [codeCopy, mathsCopy] = [...container.querySelectorAll('button[aria-label]')] as HTMLButtonElement[];
    await act(async () => fireEvent.click(codeCopy));
    await waitFor(() => expect(codeCopy.dataset.copied).toBe('true'));
    await act(async () => fireEvent.click(mathsCopy));
    await waitFor(() => expect(mathsCopy.dataset.copied).toBe('true'));
    expect(codeCopy.dataset.copied).toBeUndefined();
    expect(writeText.mock.calls).toEqual([['first'], ['x^2']]);
  });

  it('looks its texts up in the interface language', async () => {
    const container = await renderAnswer('```js\nx\n```', { language: 'de' });
    expect(container.querySelector('button')?.getAttribute('aria-label')).toBeTruthy();
  });
});

describe('text effects in answers', { timeout: 30000 }, () => {
  const marks = (container: Element) => [...container.querySelectorAll('mark')].map((m) => m.textContent);

  it('marks the query across white space but not across formatting, nor in code', async () => {
    const container = await renderAnswer('Say Hello   World.\n\nhello **world**\n\n`hello world`', { searchHighlight: ' hello world ' });
    expect(marks(container)).toEqual(['Hello   World']);
  });

  it('reveals the first 260 letters one by one and the rest together, skipping code and maths', async () => {
    const container = await renderAnswer(`${'a'.repeat(150)} \`code\` $x$\n\n${'b'.repeat(150)}`);
    const letters = [...container.querySelectorAll('.pelko-message-letter')] as HTMLElement[];
    const indexes = letters.map((l) => l.style.getPropertyValue('--pelko-message-letter-index'));
    expect(letters).toHaveLength(261);
    expect(indexes.slice(0, 3)).toEqual(['0', '1', '2']);
    expect(indexes[259]).toBe('259');
    expect(letters[260].textContent).toBe('b'.repeat(42));
    expect(indexes[260]).toBe('260');
    expect(container.querySelector('code .pelko-message-letter, .katex .pelko-message-letter')).toBeNull();
  });

  it('keeps its letters when drawn again with the same inputs', async () => {
    const view = render(<MarkdownRenderer content="Hello" onShareHtmlPreview={async () => true} />);
    await waitFor(() => expect(view.container.querySelector('.pelko-message-letter')).not.toBeNull(), LOAD);
    const first = view.container.querySelector('.pelko-message-letter');
    view.rerender(<MarkdownRenderer content="Hello" onShareHtmlPreview={async () => false} />);
    expect(view.container.querySelector('.pelko-message-letter')).toBe(first);
  });
});
