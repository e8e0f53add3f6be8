import { describe, expect, it } from 'vitest';
import type { ClipboardItem } from './clipboardItem';
import {
  copiedItem,
  mergeHistories,
  movedToFront,
  normalizeHistory,
  uploadableHistory,
  withCopy,
  ACCOUNT_ITEM_MAX_BYTES,
} from './history';
import { detectLink } from './linkDetection';

const fakeToken = () => ['gh', 'p_', 'aB3dE5fG7hJ9kL2mN4pQ6rS8tU0vW1xYzAbC'].join('');

/** Records the texts in order, one millisecond apart, as the page would. */
function recordAll(texts: string[], start: readonly ClipboardItem[] = []): ClipboardItem[] {
  return texts.reduce<ClipboardItem[]>((history, text, i) => {
    const item = copiedItem(text, 1000 + i, `id-${i}`);
    return item ? withCopy(history, item) : history;
  }, [...start]);
}

const text = (id: string, body: string, timestampMs: number): ClipboardItem => ({
  id,
  kind: 'text',
  timestampMs,
  text: body,
  charCount: body.length,
});

describe('recording a copy', () => {
  it('keeps one item for a text copied twice, moved to the front', () => {
    const history = recordAll(['first', 'second', ' first\u200B ']);
    expect(history.map((item) => [item.id, item.text])).toEqual([
      ['id-2', 'first'],
      ['id-1', 'second'],
    ]);
  });

  it('records an address starting with www as a link titled by its host', () => {
    expect(recordAll(['www.example.org/docs?page=2'])[0]).toMatchObject({
      kind: 'link',
      text: 'www.example.org/docs?page=2',
      url: 'https://www.example.org/docs?page=2',
      title: 'example.org',
      charCount: 27,
    });
  });

  it('records a sentence holding a file name as text', () => {
    expect(recordAll(['Please open report.pdf before noon'])[0]).toMatchObject({ kind: 'text' });
  });

  it.each([
    ['a password assignment', 'password = hunter2'],
    ['a token', fakeToken()],
    ['white space only', ' \u200B\n '],
  ])('records nothing for %s', (_label, copied) => {
    expect(recordAll([copied])).toEqual([]);
  });

  it('drops the oldest item at the 51st distinct copy', () => {
    const history = recordAll(Array.from({ length: 51 }, (_, i) => `copy ${i}`));
    expect(history).toHaveLength(50);
    expect(history[0].text).toBe('copy 50');
    expect(history.at(-1)?.text).toBe('copy 1');
  });

  it('moves an item copied back to the front without duplicating it', () => {
    const history = recordAll(['a', 'b', 'c']);
    expect(movedToFront(history, 'id-0').map((item) => item.text)).toEqual(['a', 'c', 'b']);
  });
});

describe('detectLink', () => {
  it.each([
    ['https://Example.com/a b', null],
    ['https://example.com/path', { url: 'https://example.com/path', title: 'example.com' }],
    ['HTTP://WWW.Example.com', { url: 'http://www.example.com/', title: 'example.com' }],
    ['docs.example.org', { url: 'https://docs.example.org/', title: 'docs.example.org' }],
    ['report.pdf', { url: 'https://report.pdf/', title: 'report.pdf' }],
    ['localhost:3000/app', null],
    ['just-a-word', null],
    ['someone@example.org', { url: 'https://someone@example.org/', title: 'example.org' }],
  ])('%s', (copied, expected) => {
    const link = detectLink(copied);
    if (expected === null) expect(link).toBeNull();
    else expect(link).toMatchObject(expected);
  });
});

describe('normalizeHistory', () => {
  it('drops secrets, unusable entries and later items of the same content from a stored list', () => {
    const stored = [
      text('a', 'hello', 5),
      { id: 'secret', kind: 'text', timestampMs: 4, text: `token ${fakeToken()}` },
      { id: 'secret-link', kind: 'link', timestampMs: 4, text: 'x.org', url: `https://x.org/?api_key=${'1'.repeat(8)}` },
      text('b', ' hello ', 3),
      'not an item',
      null,
      { id: 'empty', kind: 'text', timestampMs: 2, text: '   ' },
      { id: 'legacy', text: 'no kind', timestampMs: 'soon' },
      { id: 'img-1', kind: 'image', fileName: 'shot.png', size: 10, width: 4, height: 2, timestampMs: 1 },
      { id: 'img-2', kind: 'image', fileName: 'shot.png', size: 10, width: 4, height: 2, timestampMs: 0 },
      { id: 'img-3', kind: 'image', fileName: 'shot.png', size: 10, width: 8, height: 4, timestampMs: 0 },
    ];
    expect(normalizeHistory(stored).map((item) => item.id)).toEqual(['a', 'legacy', 'img-1', 'img-3']);
    expect(normalizeHistory(stored)[1]).toEqual({ id: 'legacy', kind: 'text', text: 'no kind', timestampMs: 0 });
  });

  it.each([null, {}, 'text'])('reads %j as an empty history', (value) => {
    expect(normalizeHistory(value)).toEqual([]);
  });
});

describe('mergeHistories', () => {
  const laptop = [text('l1', 'shared', 10), text('l2', 'laptop only', 7), text('l3', 'tie', 5)];
  const phone = [text('p1', 'shared', 12), text('p2', 'phone only', 3), text('p3', 'tie', 5)];
  const account = [
    text('a1', 'shared', 1),
    { id: 'a2', kind: 'link', timestampMs: 8, text: 'example.org', url: 'https://example.org/', title: 'example.org' },
    text('a3', 'tie', 5),
  ];

  it('gives one result whatever the order of three lists', () => {
    const lists = [laptop, phone, account];
    const orders = [
      [0, 1, 2],
      [0, 2, 1],
      [1, 0, 2],
      [1, 2, 0],
      [2, 0, 1],
      [2, 1, 0],
    ];
    const results = orders.flatMap(([x, y, z]) => [
      mergeHistories(mergeHistories(lists[x], lists[y]), lists[z]),
      mergeHistories(lists[x], mergeHistories(lists[y], lists[z])),
      mergeHistories(lists[x], lists[y], lists[z]),
    ]);
    for (const result of results) expect(result).toEqual(results[0]);
    expect(results[0].map((item) => item.id)).toEqual(['p1', 'a2', 'l2', 'a3', 'p2']);
  });

  it('keeps at most 50 items, the newest', () => {
    const many = (prefix: string, offset: number) =>
      Array.from({ length: 40 }, (_, i) => text(`${prefix}${i}`, `${prefix} ${i}`, offset + 2 * i));
    const merged = mergeHistories(many('x', 0), many('y', 1));
    expect(merged).toHaveLength(50);
    expect(merged[0].id).toBe('y39');
    expect(merged.at(-1)?.timestampMs).toBe(30);
  });
});

describe('uploadableHistory', () => {
  it('leaves data-URL previews and oversize items behind', () => {
    const image: ClipboardItem = { id: 'i', kind: 'image', timestampMs: 3, previewUrl: 'data:image/png;base64,AAAA', fileName: 'a.png' };
    const remote: ClipboardItem = { id: 'r', kind: 'image', timestampMs: 2, previewUrl: 'https://cdn.example.org/a.png' };
    const huge = text('h', 'x'.repeat(ACCOUNT_ITEM_MAX_BYTES), 1);
    expect(uploadableHistory([image, remote, huge])).toEqual([
      { id: 'i', kind: 'image', timestampMs: 3, fileName: 'a.png' },
      remote,
    ]);
  });
});
