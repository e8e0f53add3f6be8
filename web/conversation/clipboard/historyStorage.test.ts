import { describe, expect, it, vi } from 'vitest';
import type { ClipboardItem } from './clipboardItem';
import { PERSIST_FAILED, createHistoryWriter, historyKey, readStoredHistory, readStripVisible } from './historyStorage';

/** A storage that refuses values longer than `capacity` characters, as a full quota does. */
function boundedStorage(capacity: number) {
  const values = new Map<string, string>();
  return {
    values,
    capacity,
    getItem: (key: string) => values.get(key) ?? null,
    setItem(key: string, value: string) {
      if (value.length > this.capacity) throw new DOMException('full', 'QuotaExceededError');
      values.set(key, value);
    },
    removeItem: (key: string) => void values.delete(key),
  };
}

const items = (count: number): ClipboardItem[] =>
  Array.from({ length: count }, (_, i) => ({ id: `i${i}`, kind: 'text', timestampMs: 100 - i, text: `copy ${i}` }));

describe('historyKey', () => {
  it.each([
    [' 42 ', 'pelko:clipboard-history:v2:42'],
    ['', 'pelko:clipboard-history:v2:guest'],
    [null, 'pelko:clipboard-history:v2:guest'],
  ])('scopes %j', (userId, key) => {
    expect(historyKey(userId)).toBe(key);
  });
});

describe('the history writer', () => {
  it('keeps the newest items that fit when storage is full, logging once until a whole list fits again', () => {
    const storage = boundedStorage(Infinity);
    const log = vi.fn();
    const writer = createHistoryWriter(storage, log);
    const whole = JSON.stringify(items(10));
    storage.capacity = whole.length - 1;

    writer.write('k', items(10));
    writer.write('k', items(10));
    expect(readStoredHistory(storage, 'k').map((item) => item.id)).toEqual(items(9).map((item) => item.id));
    expect(log).toHaveBeenCalledTimes(1);
    expect(log).toHaveBeenCalledWith(PERSIST_FAILED, expect.any(DOMException));

    storage.capacity = Infinity;
    expect(writer.write('k', items(10))).toBe(whole);
    storage.capacity = 2;
    writer.write('k', items(10));
    expect(readStoredHistory(storage, 'k')).toEqual([]);
    expect(log).toHaveBeenCalledTimes(2);
  });

  it('writes image previews only when they are not data URLs', () => {
    const storage = boundedStorage(Infinity);
    createHistoryWriter(storage, vi.fn()).write('k', [
      { id: 'a', kind: 'image', timestampMs: 2, fileName: 'a.png', previewUrl: 'data:image/png;base64,AAAA' },
      { id: 'b', kind: 'image', timestampMs: 1, fileName: 'b.png', previewUrl: 'https://cdn.example.org/b.png' },
    ]);
    expect(readStoredHistory(storage, 'k').map((item) => item.previewUrl)).toEqual([undefined, 'https://cdn.example.org/b.png']);
  });

  it('reads back a stored list through normalization', () => {
    const storage = boundedStorage(Infinity);
    const password = ['pass', 'word: x'].join('');
    storage.setItem('k', JSON.stringify([{ id: 's', kind: 'text', timestampMs: 2, text: password }, ...items(1)]));
    expect(readStoredHistory(storage, 'k').map((item) => item.id)).toEqual(['i0']);
  });
});

describe('readStripVisible', () => {
  it.each([
    [null, true],
    ['true', true],
    ['false', false],
  ])('reads %j as %s', (stored, visible) => {
    const storage = boundedStorage(Infinity);
    if (stored !== null) storage.setItem('pelko:clipboard-history-visible:v1', stored);
    expect(readStripVisible(storage)).toBe(visible);
  });
});
