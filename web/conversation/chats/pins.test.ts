import { describe, expect, it, vi } from 'vitest';
import { fakeTimers } from './fakes.testing';
import { createPinPersister, movePin, pinEvictingOldest, pinKeys, pinsFromServer, togglePin } from './pins';
import type { Chat } from './types';

const chat = (id: string, chatId: string, conversation: number | null = null) =>
  ({ id, chatId, backendConversationId: conversation }) as Chat;

describe('pins', () => {
  it('refuses a sixth pin and unpins a pinned chat', () => {
    const five = ['a', 'b', 'c', 'd', 'e'];
    expect(togglePin(five, 'f')).toEqual({ pins: five, error: 'You can pin up to 5 chats.' });
    expect(togglePin(five, 'c').pins).toEqual(['a', 'b', 'd', 'e']);
    expect(pinEvictingOldest(five, 'f')).toEqual(['b', 'c', 'd', 'e', 'f']);
  });

  it.each([
    [['a', 'b', 'c'], 'c', 'a', ['c', 'a', 'b']],
    [['a', 'b', 'c'], 'a', 'c', ['b', 'c', 'a']],
    [['a', 'b'], 'x', 'a', ['a', 'b']],
  ])('moves %j: %s onto %s', (pins, dragged, target, expected) => {
    expect(movePin(pins, dragged, target)).toEqual(expected);
  });

  it('stores conversation or thread keys and reads them back to the chats', () => {
    const chats = [chat('h1', 'thread-a', 41), chat('n1', 'n1'), chat('history:7:t', 't', 7)];
    expect(pinKeys(['h1', 'n1', 'gone', 'n1'], chats)).toEqual(['conversation:41', 'thread:n1', 'gone']);
    expect(pinsFromServer(['thread:thread-a', 'conversation:7', 'thread:n1', 'missing'], chats, false)).toEqual([
      'h1',
      'history:7:t',
      'n1',
    ]);
    expect(pinsFromServer(['missing', 7, 'thread:n1'], chats, true)).toEqual(['missing', 'n1']);
  });

  it('writes the keys 500 ms after the last change, and not again once the service has them', async () => {
    const timers = fakeTimers();
    const put = vi.fn(async (_org: number, keys: string[]) => ({ pinnedChatIds: keys }));
    const persister = createPinPersister({ timers, log: vi.fn(), putPinnedChatIds: put });
    const context = { signedIn: true, settingsLoaded: true, organizationId: 3 };
    const chats = [chat('a', 'a'), chat('b', 'b')];
    persister.update(['a'], chats, context);
    timers.advance(400);
    persister.update(['a', 'b'], chats, context);
    timers.advance(499);
    expect(put).not.toHaveBeenCalled();
    timers.advance(1);
    expect(put).toHaveBeenCalledExactlyOnceWith(3, ['thread:a', 'thread:b']);
    await Promise.resolve();
    persister.update(['a', 'b'], chats, context);
    timers.advance(1000);
    expect(put).toHaveBeenCalledTimes(1);
    persister.update(['b'], chats, { ...context, signedIn: false });
    timers.advance(1000);
    expect(put).toHaveBeenCalledTimes(1);
  });

  it('logs a failed write and keeps going', async () => {
    const timers = fakeTimers();
    const log = vi.fn();
    const persister = createPinPersister({ timers, log, putPinnedChatIds: () => Promise.reject(new Error('down')) });
    persister.update(['a'], [chat('a', 'a')], { signedIn: true, settingsLoaded: true, organizationId: 1 });
    timers.advance(500);
    await vi.waitFor(() => expect(log).toHaveBeenCalledWith('[CommandInput] Failed to persist pinned chats:', expect.any(Error)));
  });
});
