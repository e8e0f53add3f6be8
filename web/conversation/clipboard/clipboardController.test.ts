import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { browserTimers } from '../chats/effects';
import { LOG, REFRESH_INTERVAL_MS, UPLOAD_DELAY_MS, createClipboardController, type ClipboardEnvironment } from './clipboardController';
import type { ClipboardItem } from './clipboardItem';

const memoryStorage = (initial: Record<string, string> = {}) => {
  const values = new Map(Object.entries(initial));
  return {
    values,
    getItem: vi.fn((key: string) => values.get(key) ?? null),
    setItem: vi.fn((key: string, value: string) => void values.set(key, value)),
    removeItem: vi.fn((key: string) => void values.delete(key)),
  };
};

const KEY_A = 'pelko:clipboard-history:v2:a';
const stored = (...texts: string[]) =>
  JSON.stringify(texts.map((text, i) => ({ id: `s-${text}`, kind: 'text', timestampMs: 100 - i, text })));
const textsOf = (items: readonly ClipboardItem[]) => items.map((item) => item.text);
const fakeSecret = () => ['pass', 'word=', 'hunter2'].join('');

function setup(initial: Record<string, string> = {}, overrides: Partial<ClipboardEnvironment> = {}) {
  const storage = memoryStorage(initial);
  let ids = 0;
  const putSettings = vi.fn(async (_org: number, fields: Record<string, unknown>) => ({ clipboardHistory: fields.clipboardHistory }));
  const settings = vi.fn(async (_org: number): Promise<unknown> => ({ clipboardHistory: [] }));
  const log = vi.fn();
  const env: ClipboardEnvironment = {
    storage,
    timers: browserTimers,
    now: () => Date.now(),
    newId: () => `n${++ids}`,
    log,
    api: { putSettings, settings },
    organizationId: () => 7,
    copy: vi.fn(async (text: string) => {
      clipboard.recordCopy(text);
      return true;
    }),
    ...overrides,
  };
  const clipboard = createClipboardController(env);
  const items = () => clipboard.store.get().items;
  /** The bodies of the uploads sent so far. */
  const uploads = () => putSettings.mock.calls.map(([org, body]) => ({ org, texts: textsOf(body.clipboardHistory as ClipboardItem[]), merge: body.clipboardHistoryMerge }));
  return { clipboard, storage, putSettings, settings, log, items, uploads, env };
}

beforeEach(() => {
  vi.useFakeTimers({ now: 1_000_000 });
});
afterEach(() => {
  vi.useRealTimers();
});

describe('account scope', () => {
  it('shows only the signed-in account’s history, never the guest’s, and drops the unscoped key', () => {
    const { clipboard, storage, items } = setup({
      [KEY_A]: stored('from a'),
      'pelko:clipboard-history:v2:b': stored('from b'),
      'pelko:clipboard-history:v2:guest': stored('old guest'),
      'pelko:clipboard-history:v2': stored('unscoped'),
    });
    expect(storage.values.has('pelko:clipboard-history:v2')).toBe(false);
    expect(items()).toEqual([]);
    clipboard.recordCopy('guest copy');
    expect(JSON.parse(storage.values.get('pelko:clipboard-history:v2:guest')!)[0].text).toBe('guest copy');

    clipboard.setUser(' a ');
    expect(textsOf(items())).toEqual(['from a']);
    clipboard.recordCopy('copied as a');
    clipboard.setUser('b');
    expect(textsOf(items())).toEqual(['from b']);
    clipboard.setUser(null);
    expect(items()).toEqual([]);
    expect(textsOf(JSON.parse(storage.values.get(KEY_A)!))).toEqual(['copied as a', 'from a']);
  });

  it('drops a secret that slipped into a stored list on first read, and never uploads it', async () => {
    const { clipboard, items, uploads } = setup({ [KEY_A]: stored(fakeSecret(), 'fine') });
    clipboard.setUser('a');
    expect(textsOf(items())).toEqual(['fine']);
    clipboard.accountConfigurationApplied();
    clipboard.accountListLoaded([{ id: 'x', kind: 'text', timestampMs: 1, text: ['api', '_key: ', 'abc'].join('') }]);
    await vi.advanceTimersByTimeAsync(UPLOAD_DELAY_MS);
    expect(uploads()).toEqual([{ org: 7, texts: ['fine'], merge: true }]);
  });

  it('starts empty and logs when the account’s list cannot be read', () => {
    const { clipboard, storage, items, log } = setup({ [KEY_A]: '{broken' });
    clipboard.setUser('a');
    expect(items()).toEqual([]);
    expect(log).toHaveBeenCalledWith(LOG.switchFailed, expect.any(SyntaxError));
    storage.getItem.mockImplementation(() => {
      throw new Error('denied');
    });
    clipboard.setUser('b');
    expect(log).toHaveBeenLastCalledWith(LOG.switchFailed, expect.objectContaining({ message: 'denied' }));
  });
});

describe('uploads to the account', () => {
  it('sends the list 700 ms after the last change, merging, and replacing after a removal', async () => {
    const { clipboard, items, uploads } = setup();
    clipboard.setUser('a');
    clipboard.accountConfigurationApplied();
    clipboard.recordCopy('one');
    await vi.advanceTimersByTimeAsync(UPLOAD_DELAY_MS - 1);
    clipboard.recordCopy('two');
    await vi.advanceTimersByTimeAsync(UPLOAD_DELAY_MS - 1);
    expect(uploads()).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(uploads()).toEqual([{ org: 7, texts: ['two', 'one'], merge: true }]);

    // A copy right after a removal still goes out as a replacing upload.
    clipboard.removeItem(items()[1].id);
    clipboard.recordCopy('three');
    await vi.advanceTimersByTimeAsync(UPLOAD_DELAY_MS);
    clipboard.recordCopy('four');
    await vi.advanceTimersByTimeAsync(UPLOAD_DELAY_MS);
    expect(uploads().slice(1)).toEqual([
      { org: 7, texts: ['three', 'two'], merge: false },
      { org: 7, texts: ['four', 'three', 'two'], merge: true },
    ]);
  });

  it('waits for the first load, and never uploads for a guest or without a project', async () => {
    let organization: number | null = null;
    const { clipboard, uploads } = setup({}, { organizationId: () => organization });
    clipboard.recordCopy('guest copy');
    clipboard.setUser('a');
    clipboard.recordCopy('before the load');
    await vi.advanceTimersByTimeAsync(UPLOAD_DELAY_MS);
    clipboard.accountConfigurationApplied();
    await vi.advanceTimersByTimeAsync(UPLOAD_DELAY_MS);
    expect(uploads()).toEqual([]);
    organization = 3;
    clipboard.recordCopy('after');
    await vi.advanceTimersByTimeAsync(UPLOAD_DELAY_MS);
    expect(uploads()).toEqual([{ org: 3, texts: ['after', 'before the load'], merge: true }]);
  });

  it('logs a failed upload and keeps the next one replacing when the failed one was', async () => {
    const { clipboard, putSettings, items, uploads, log } = setup();
    clipboard.setUser('a');
    clipboard.accountConfigurationApplied();
    clipboard.recordCopy('one');
    clipboard.recordCopy('two');
    await vi.advanceTimersByTimeAsync(UPLOAD_DELAY_MS);
    putSettings.mockRejectedValueOnce(new Error('offline'));
    clipboard.removeItem(items()[0].id);
    await vi.advanceTimersByTimeAsync(UPLOAD_DELAY_MS);
    expect(log).toHaveBeenCalledWith(LOG.uploadFailed, expect.objectContaining({ message: 'offline' }));
    clipboard.recordCopy('three');
    await vi.advanceTimersByTimeAsync(UPLOAD_DELAY_MS);
    expect(uploads().map((upload) => upload.merge)).toEqual([true, false, false]);
  });

  it('copies an item back: moved to the front, copied, kept once', async () => {
    const { clipboard, env, items, uploads } = setup({ [KEY_A]: stored('newest', 'older') });
    clipboard.setUser('a');
    clipboard.accountConfigurationApplied();
    await expect(clipboard.copyItemBack('s-older', 'older')).resolves.toBe(true);
    expect(env.copy).toHaveBeenCalledWith('older');
    expect(textsOf(items())).toEqual(['older', 'newest']);
    await vi.advanceTimersByTimeAsync(UPLOAD_DELAY_MS);
    expect(uploads()).toEqual([{ org: 7, texts: ['older', 'newest'], merge: true }]);
  });
});

describe('the account’s copy', () => {
  it('merges the first loaded list with the local one and uploads only what the account lacks', async () => {
    const { clipboard, items, uploads } = setup({ [KEY_A]: stored('local') });
    clipboard.setUser('a');
    clipboard.accountConfigurationApplied();
    clipboard.accountListLoaded([{ id: 'r', kind: 'text', timestampMs: 500, text: 'remote' }]);
    expect(textsOf(items())).toEqual(['remote', 'local']);
    await vi.advanceTimersByTimeAsync(UPLOAD_DELAY_MS);
    expect(uploads()).toEqual([{ org: 7, texts: ['remote', 'local'], merge: true }]);

    const second = setup({ [KEY_A]: stored('same') });
    second.clipboard.setUser('a');
    second.clipboard.accountListLoaded(JSON.parse(stored('same')));
    await vi.advanceTimersByTimeAsync(UPLOAD_DELAY_MS);
    expect(second.uploads()).toEqual([]);
  });

  it('refreshes on demand at most once per 15 s, one request at a time, only after the first load', async () => {
    const { clipboard, settings, items, log } = setup();
    let answer!: (record: unknown) => void;
    settings.mockImplementation(() => new Promise((resolve) => (answer = resolve)));
    clipboard.setUser('a');
    await clipboard.refreshFromAccount();
    expect(settings).not.toHaveBeenCalled();

    clipboard.accountConfigurationApplied();
    const first = clipboard.refreshFromAccount();
    void clipboard.refreshFromAccount();
    expect(settings).toHaveBeenCalledTimes(1);
    expect(settings).toHaveBeenCalledWith(7);
    answer({ clipboardHistory: [{ id: 'r', kind: 'text', timestampMs: 5, text: 'from phone' }] });
    await first;
    expect(textsOf(items())).toEqual(['from phone']);

    await vi.advanceTimersByTimeAsync(REFRESH_INTERVAL_MS - 1);
    void clipboard.refreshFromAccount();
    expect(settings).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    settings.mockRejectedValueOnce(new Error('offline'));
    await clipboard.refreshFromAccount();
    expect(settings).toHaveBeenCalledTimes(2);
    expect(log).toHaveBeenCalledWith(LOG.refreshFailed, expect.objectContaining({ message: 'offline' }));
  });

  it('keeps a removal that is not yet uploaded from coming back with a refresh', async () => {
    const { clipboard, settings, items } = setup({ [KEY_A]: stored('keep', 'gone') });
    clipboard.setUser('a');
    clipboard.accountConfigurationApplied();
    settings.mockResolvedValue({ clipboardHistory: JSON.parse(stored('keep', 'gone')) });
    clipboard.removeItem('s-gone');
    await clipboard.refreshFromAccount();
    expect(textsOf(items())).toEqual(['keep']);
  });
});

describe('other windows', () => {
  it('merges a change of the account’s key and writes the union back', () => {
    const { clipboard, storage, items, log } = setup({ [KEY_A]: stored('mine') });
    clipboard.setUser('a');
    const theirs = JSON.stringify([{ id: 't', kind: 'text', timestampMs: 200, text: 'theirs' }]);
    clipboard.storageChanged('pelko:clipboard-history:v2:b', theirs);
    clipboard.storageChanged(KEY_A, null);
    expect(textsOf(items())).toEqual(['mine']);

    clipboard.storageChanged(KEY_A, theirs);
    expect(textsOf(items())).toEqual(['theirs', 'mine']);
    expect(textsOf(JSON.parse(storage.values.get(KEY_A)!))).toEqual(['theirs', 'mine']);

    clipboard.storageChanged(KEY_A, '[broken');
    expect(log).toHaveBeenCalledWith(LOG.mergeFailed, expect.any(SyntaxError));
  });

  it('follows the strip’s shown flag', () => {
    const { clipboard, storage } = setup({ 'pelko:clipboard-history-visible:v1': 'false' });
    expect(clipboard.store.get().visible).toBe(false);
    clipboard.setVisible(true);
    expect(storage.values.get('pelko:clipboard-history-visible:v1')).toBe('true');
    clipboard.storageChanged('pelko:clipboard-history-visible:v1', 'false');
    expect(clipboard.store.get().visible).toBe(false);
  });
});
