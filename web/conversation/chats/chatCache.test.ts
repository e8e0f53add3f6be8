import { describe, expect, it, vi } from 'vitest';
import {
  createChatCacheWriter,
  LEGACY_CHAT_CACHE_KEY,
  loadCachedChats,
  parseCachedChats,
  writeChatCache,
} from './chatCache';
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
    const oneChat = JSON.stringify(chats[0]).length;
    const storage = memoryStorage(2 * (60 + 2 * oneChat + 50));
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

describe('chat cache write over quota, repeated', () => {
  it('finds the fitting size again in one write and logs only when it changes', () => {
    const chats = Array.from({ length: 40 }, (_, i) => chat(`c${i}`, i, 'w'.repeat(200)));
    const oneChat = JSON.stringify(chats[0]).length;
    const storage = memoryStorage(2 * (60 + 10 * (oneChat + 1)));
    const setItem = vi.spyOn(storage, 'setItem');
    const log = vi.fn();
    const timers = fakeTimers();
    const writer = createChatCacheWriter({ storage, timers, log });

    writer.schedule('alice', chats);
    timers.advance(300);
    const kept = loadCachedChats(storage, 'alice');
    expect(kept.length).toBeGreaterThan(5);
    expect(ids(kept)).toEqual(ids(chats.slice(-kept.length)));

    setItem.mockClear();
    writer.schedule('alice', [...chats.slice(1), chat('c40', 40, 'w'.repeat(200))]);
    timers.advance(300);
    expect(setItem).toHaveBeenCalledTimes(1);
    expect(ids(loadCachedChats(storage, 'alice')).at(-1)).toBe('c40');
    expect(log).toHaveBeenCalledTimes(1);
  });
});
