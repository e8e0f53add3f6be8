import { describe, expect, it } from 'vitest';
import type { ClipboardItem } from './clipboardItem';
import { cardFooter, cardLabel, copyBackText, countsLine, searchHistory, textCounts } from './itemText';

const t = (phrase: string) => `«${phrase}»`;
const item = (fields: Partial<ClipboardItem> & Pick<ClipboardItem, 'kind'>): ClipboardItem => ({ id: 'x', timestampMs: 1, ...fields });

describe('what a card shows and what it copies back', () => {
  it.each([
    ['image with a name', item({ kind: 'image', fileName: 'a.png', title: 'T', width: 4, height: 2, filePath: '/p/a.png' }), 'a.png', '4 x 2', '/p/a.png'],
    ['image with a size only', item({ kind: 'image', width: 4, height: 2, previewUrl: 'https://cdn/x.png' }), '4 x 2', '4 x 2', 'https://cdn/x.png'],
    ['bare image', item({ kind: 'image' }), '«Image»', '«image»', '«Image»'],
    ['file with path', item({ kind: 'file', filePath: '/tmp/a.txt', fileName: 'a.txt' }), '/tmp/a.txt', 'a.txt', '/tmp/a.txt'],
    ['file with a title only', item({ kind: 'file', title: 'Notes' }), 'Notes', '«file»', 'Notes'],
    ['link', item({ kind: 'link', url: 'https://example.org/', text: 'example.org', title: 'example.org' }), 'https://example.org/', '«link»', 'https://example.org/'],
    ['text', item({ kind: 'text', text: 'hello there', charCount: 11 }), 'hello there', '11 «chars»', 'hello there'],
  ])('%s', (_label, entry, label, footer, copied) => {
    expect(cardLabel(entry, t)).toBe(label);
    expect(cardFooter(entry, t)).toBe(footer);
    expect(copyBackText(entry, t)).toBe(copied);
  });
});

describe('text counts', () => {
  it.each([
    ['one line', 'two words', { chars: 9, words: 2, lines: 1 }],
    ['lines and spaces', '  a  b\nc\r\n\nd ', { chars: 13, words: 4, lines: 4 }],
    ['empty', '', { chars: 0, words: 0, lines: 0 }],
  ])('%s', (_label, text, counts) => {
    expect(textCounts(item({ kind: 'text', text }))).toEqual(counts);
  });

  it('writes the counts in the interface language', () => {
    expect(countsLine(item({ kind: 'text', text: 'a b', charCount: 3 }), t)).toBe('3 «chars» · 2 «words» · 1 «lines»');
  });
});

describe('searchHistory', () => {
  const history = [
    item({ id: 'text', kind: 'text', text: 'Quarterly\u200B   Report' }),
    item({ id: 'link', kind: 'link', url: 'https://docs.example.org/', title: 'docs.example.org' }),
    item({ id: 'image', kind: 'image', fileName: 'shot.png', width: 640, height: 480, size: 2048 }),
  ];
  it.each([
    ['quarterly report', ['text']],
    ['DOCS.example', ['link']],
    ['640 480', ['image']],
    ['2.0 kb', ['image']],
    ['image', ['image']],
    ['  ', ['text', 'link', 'image']],
    ['nothing', []],
  ])('%j finds %j', (query, ids) => {
    expect(searchHistory(history, query).map((entry) => entry.id)).toEqual(ids);
  });
});
