import { describe, expect, it, vi } from 'vitest';
import { chatCacheKey, LEGACY_CHAT_CACHE_KEY, loadCachedChats, parseCachedChats } from './chatCache';
import { createChatCacheWriter, writeChatCache } from './chatCacheWriter';
import { fakeTimers, memoryStorage } from './fakes.testing';
import type { Chat } from './types';

function chat(id: string, updatedAt: number, text = 'hello'): Chat {
  return {
    id,
    chatId: id,
    chatTitle: 'Auto',
    title: text,
    query: text,
    status: 'ready',
    model: { id: 'auto', name: 'Auto' },
    agentId: 'auto',
    backendConversationId: null,
    backendGroupId: null,
    backendContactId: null,
    targetType: 'auto',
    unreadCount: 0,
    createdAt: updatedAt,
    updatedAt,
    messages: [{ role: 'user', text, timestamp: '10:00' }],
  };
}

const ids = (chats: readonly Chat[]) => chats.map((c) => c.id);

describe('loadCachedChats', () => {
  it('keeps each account to its own chats and shows a guest none', () => {
    const storage = memoryStorage();
    writeChatCache(storage, 'alice', [chat('a1', 1)], vi.fn());
    writeChatCache(storage, 'bob', [chat('b1', 1)], vi.fn());
    expect(ids(loadCachedChats(storage, 'alice'))).toEqual(['a1']);
    expect(ids(loadCachedChats(storage, ' bob '))).toEqual(['b1']);
    expect(loadCachedChats(storage, '')).toEqual([]);
    writeChatCache(storage, '', [chat('g1', 1)], vi.fn());
    expect([...storage.data.keys()].some((key) => key.endsWith(':guest') || key === LEGACY_CHAT_CACHE_KEY)).toBe(false);
  });

  it('hands the shared cache of older builds to the first account once, then removes it', () => {
    const storage = memoryStorage();
    storage.setItem(LEGACY_CHAT_CACHE_KEY, JSON.stringify([chat('old', 1)]));
    expect(loadCachedChats(storage, '')).toEqual([]);
    expect(storage.getItem(LEGACY_CHAT_CACHE_KEY)).not.toBeNull();

    expect(ids(loadCachedChats(storage, 'alice'))).toEqual(['old']);
    expect(storage.getItem(LEGACY_CHAT_CACHE_KEY)).toBeNull();
    expect(ids(loadCachedChats(storage, 'alice'))).toEqual(['old']);
    expect(loadCachedChats(storage, 'bob')).toEqual([]);
  });

  it('restores pseudo-targets, drops stored icons and unusable entries', () => {
    const stored = [
      { ...chat('a', 1), model: { id: 'all', name: 'stale' } },
      { ...chat('b', 2), model: { id: '3:9', agentId: 9, organizationId: 3, name: 'Coder', icon: { $$typeof: 1 } } },
      { ...chat('c', 3), messages: [{ role: 'user', text: 'x', timestamp: '', attachments: [{ name: 'no url' }, { url: 'u' }] }] },
      'junk',
      { title: 'no id' },
    ];
    const chats = parseCachedChats(JSON.stringify(stored));
    expect(ids(chats)).toEqual(['a', 'b', 'c']);
    expect(chats[0].model).toEqual({ id: 'all', name: 'Consensus' });
    expect('icon' in chats[1].model).toBe(false);
    expect(chats[2].messages[0].attachments).toEqual([{ url: 'u' }]);
  });

  it.each(['{not json', '{"a":1}', 'null', ''])('reads %j as an empty list', (text) => {
    expect(parseCachedChats(text)).toEqual([]);
  });
});

describe('chat cache write', () => {
  it('writes once, 300 ms after the last change', () => {
    const timers = fakeTimers();
    const storage = memoryStorage();
    const writer = createChatCacheWriter({ storage, timers, log: vi.fn() });
    writer.schedule('alice', [chat('a', 1)]);
    timers.advance(200);
    writer.schedule('alice', [chat('a', 1), chat('b', 2)]);
    timers.advance(299);
    expect(loadCachedChats(storage, 'alice')).toEqual([]);
    timers.advance(1);
    expect(ids(loadCachedChats(storage, 'alice'))).toEqual(['a', 'b']);
  });

  it('keeps the newest chats whole when storage refuses the full list, and logs one line', () => {
    const chats = [chat('old', 1, 'x'.repeat(400)), chat('newest', 9, 'y'.repeat(400)), chat('mid', 5, 'z'.repeat(400))];
    const oneChat = JSON.stringify(chats[0]).length + 80;
    const storage = memoryStorage(2 * (2 * oneChat + 120));
    const log = vi.fn();
    const memory = [...chats];

    expect(() => writeChatCache(storage, 'alice', chats, log)).not.toThrow();
    expect(ids(loadCachedChats(storage, 'alice'))).toEqual(['newest', 'mid']);
    expect(log).toHaveBeenCalledTimes(1);
    expect(chats).toEqual(memory);
  });

  it('leaves no stale copy when nothing fits at all', () => {
    const storage = memoryStorage(2 * 40);
    const log = vi.fn();
    expect(writeChatCache(storage, 'alice', [chat('a', 1)], log)).toEqual({ kept: 0, total: 1 });
    expect(loadCachedChats(storage, 'alice')).toEqual([]);
    expect(log).toHaveBeenCalledTimes(1);
  });
});

describe('chat cache write, change by change', () => {
  const setup = (quotaBytes = Infinity) => {
    const storage = memoryStorage(quotaBytes);
    const setItem = vi.spyOn(storage, 'setItem');
    const timers = fakeTimers();
    const log = vi.fn();
    const writer = createChatCacheWriter({ storage, timers, log, now: timers.now });
    const write = (chats: Chat[]) => {
      setItem.mockClear();
      writer.schedule('alice', chats);
      timers.advance(300);
      return setItem.mock.calls.length;
    };
    return { storage, timers, log, writer, write };
  };

  it('stores again only the chats that changed, and forgets deleted ones', () => {
    const { storage, write } = setup();
    const chats = Array.from({ length: 20 }, (_, i) => chat(`c${i}`, i));
    expect(write(chats)).toBe(21);
    const edited = chats.map((c) => (c.id === 'c3' ? { ...c, title: 'renamed' } : c)).filter((c) => c.id !== 'c7');
    expect(write(edited)).toBe(2);
    const loaded = loadCachedChats(storage, 'alice');
    expect(ids(loaded)).toEqual(ids(edited));
    expect(loaded[3].title).toBe('renamed');
    expect([...storage.data.keys()].filter((key) => key.includes('"c7"'))).toEqual([]);
  });

  it('keeps the newest chats when storage fills up, makes room for a newer one, and logs each new state once', () => {
    const chats = Array.from({ length: 40 }, (_, i) => chat(`c${i}`, i, 'w'.repeat(200)));
    const oneChat = JSON.stringify(chats[0]).length + 80;
    const { storage, log, write } = setup(2 * (200 + 10 * oneChat));
    write(chats);
    const kept = loadCachedChats(storage, 'alice');
    expect(kept.length).toBeGreaterThan(5);
    expect(ids(kept)).toEqual(ids(chats.slice(-kept.length)));
    expect(log).toHaveBeenCalledTimes(1);

    const next = [...chats, chat('c40', 40, 'w'.repeat(200))];
    write(next);
    expect(ids(loadCachedChats(storage, 'alice'))).toEqual(ids(next.slice(-kept.length)));
    expect(log).toHaveBeenCalledTimes(2);
    write(next.map((c) => c));
    expect(log).toHaveBeenCalledTimes(2);
  });

  it('writes a long list in slices that yield to the page, and a flush finishes it at once', () => {
    const storage = memoryStorage();
    const timers = fakeTimers();
    // Slices continue on zero-delay timers, held here to look between them.
    const slices: (() => void)[] = [];
    const sliceTimers = { ...timers, setTimeout: (run: () => void, ms: number) => (ms === 0 ? slices.push(run) : timers.setTimeout(run, ms)) };
    let clock = 0;
    const setItem = storage.setItem.bind(storage);
    // Every chat stored takes 3 ms of the slice.
    storage.setItem = (key, value) => {
      clock += 3;
      setItem(key, value);
    };
    const writer = createChatCacheWriter({ storage, timers: sliceTimers, log: vi.fn(), now: () => clock });
    const chats = Array.from({ length: 30 }, (_, i) => chat(`c${i}`, i));
    writer.schedule('alice', chats);
    timers.advance(300);
    const stored = () => [...storage.data.keys()].length;
    expect(stored()).toBe(3);
    expect(storage.getItem(chatCacheKey('alice')!)).toBeNull();
    slices.shift()!();
    expect(stored()).toBe(6);
    writer.flush();
    expect(ids(loadCachedChats(storage, 'alice'))).toEqual(ids(chats));
  });

  it('replaces a whole list stored by an older build, even when both would not fit', () => {
    const chats = Array.from({ length: 10 }, (_, i) => chat(`c${i}`, i, 'w'.repeat(200)));
    const whole = JSON.stringify(chats);
    const { storage, write } = setup(2 * (whole.length * 1.5));
    storage.setItem(chatCacheKey('alice')!, whole);
    expect(ids(loadCachedChats(storage, 'alice'))).toEqual(ids(chats));
    write(chats);
    expect(ids(loadCachedChats(storage, 'alice'))).toEqual(ids(chats));
  });
});
