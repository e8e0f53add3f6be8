import { describe, expect, it, vi } from 'vitest';
import { createChatStore } from '../chats/chatStore';
import { fakeTimers } from '../chats/fakes.testing';
import type { AgentEntry, Chat } from '../chats/types';
import { createHistoryRestore, CREDITS_FAILED, RECHECK_MS, RESTORE_FAILED, type HistoryApi } from './historyRestore';
import { createWorkerRestoreComputer, inlineRestoreComputer } from './restoreComputer';

const agent: AgentEntry = { id: '7:11', provider: '7:11', agentId: 11, organizationId: 7, name: 'Writer', icon: () => null };
const START = Date.parse('2026-12-15T12:00:00.000Z');

/** Conversation n: last message n minutes before start, newest first as the service lists them. */
function stored(n: number, lastFromUser = false) {
  const sent = new Date(START - n * 60_000).toISOString();
  return {
    conversationId: n,
    conversationName: 'Writer',
    contactExternalId: `admin_id:5:thread:t${n}`,
    contactId: 900,
    groupId: 800 + n,
    organizationId: 7,
    lastMessageAt: sent,
    unreadCount: 0,
    messages: lastFromUser
      ? [{ id: n * 10, text: `question ${n}`, sendTime: sent, senderId: 900, requestId: `q${n}` }]
      : [
          { id: n * 10, text: `question ${n}`, sendTime: sent, senderId: 900, requestId: `q${n}` },
          { id: n * 10 + 1, text: `answer ${n}`, sendTime: sent, senderId: null, agentId: 11, requestId: `a${n}` },
        ],
  };
}

async function settle(condition: () => boolean, what: string) {
  const deadline = Date.now() + 2000;
  while (!condition()) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 1));
  }
}

function harness(options: { total: number; pageSize?: number; awaiting?: number[] } = { total: 3 }) {
  const all = Array.from({ length: options.total }, (_, i) => stored(i + 1, options.awaiting?.includes(i + 1)));
  const api = {
    history: vi.fn(async (_user: string, page: number, size: number) => all.slice(page * size, page * size + size)),
    messageCredits: vi.fn(async (ids: readonly number[]) => ids.map((id) => ({ conversationId: id, requestId: `a${id}`, creditsCharged: 3 }))),
  } satisfies HistoryApi;
  const timers = fakeTimers(START);
  const store = createChatStore([{ id: 'local', chatId: 'local' } as Chat]);
  const state = { userId: '5', ready: true };
  const resumed: string[] = [];
  const log = vi.fn();
  const afterReplace = vi.fn();
  const afterAllPages = vi.fn();
  const restore = createHistoryRestore({
    api,
    compute: inlineRestoreComputer,
    store,
    currentUserId: () => state.userId,
    ready: () => state.ready,
    agents: () => [agent],
    enabledAgentIds: () => [agent.id],
    readMarkers: () => ({}),
    startedRoundtables: () => [],
    roundtableModes: () => ({}),
    translate: (_language, key) => key,
    afterReplace,
    afterAllPages,
    resume: (chatId) => resumed.push(chatId),
    resumedKeys: new Set<string>(),
    timers,
    now: timers.now,
    log,
    pageSize: options.pageSize ?? 50,
  });
  return { api, timers, store, state, resumed, log, afterReplace, afterAllPages, restore };
}

describe('history restore', () => {
  it('replaces the list with the first page, then adds every older page without losing any', async () => {
    const h = harness({ total: 7, pageSize: 3 });
    h.restore.request();
    await settle(() => h.restore.isRestored('5'), 'restore');
    await h.restore.olderPagesDone();
    expect(h.api.history.mock.calls.map((call) => call[1])).toEqual([0, 1, 2]);
    const ids = h.store.getChats().map((c) => c.backendConversationId);
    expect(ids).toEqual([1, 2, 3, 4, 5, 6, 7]);
    expect(h.store.getChat('local')).toBeUndefined();
    expect(h.store.getChat('history:7:t7')?.messages[1].creditsCharged).toBe(3);
    // The model is the live entry, not the copy sent to the worker.
    expect(h.store.getChat('history:7:t7')?.model).toBe(agent);
    expect(h.afterReplace).toHaveBeenCalledTimes(1);
    // Pins are settled for good only once the oldest page is in.
    expect(h.afterAllPages.mock.calls[0][0]).toHaveLength(7);
    expect(h.restore.isRestored('5')).toBe(true);
  });

  it('stops paging when the service repeats a page instead of looping', async () => {
    const h = harness({ total: 3, pageSize: 3 });
    h.api.history.mockImplementation(async () => [stored(1), stored(2), stored(3)]);
    h.restore.request();
    await settle(() => h.restore.isRestored('5'), 'restore');
    await h.restore.olderPagesDone();
    // The first page, the repeat, and the page asked for ahead of it.
    expect(h.api.history).toHaveBeenCalledTimes(3);
    expect(h.store.getChats()).toHaveLength(3);
  });

  it('re-checks the preconditions every 250 ms and restores once per user', async () => {
    const h = harness({ total: 1 });
    h.state.ready = false;
    h.restore.request();
    h.timers.advance(RECHECK_MS * 3);
    expect(h.api.history).not.toHaveBeenCalled();
    h.state.ready = true;
    h.timers.advance(RECHECK_MS);
    await settle(() => h.restore.isRestored('5'), 'restore');
    h.restore.request();
    expect(h.api.history).toHaveBeenCalledTimes(1);
  });

  it('waits for a chat opened while the history is read, then keeps it beside the restored ones', async () => {
    const h = harness({ total: 2 });
    h.restore.request();
    // The user opens a new chat before the first page is in.
    h.state.ready = false;
    h.store.setChats([{ id: 'fresh', chatId: 'fresh', backendConversationId: null } as Chat, ...h.store.getChats()]);
    await settle(() => h.restore.isBusy('5') && !h.restore.isRestoring(), 'the restore to step back');
    expect(h.store.getChat('fresh')).toBeDefined();
    expect(h.afterReplace).not.toHaveBeenCalled();
    h.state.ready = true;
    h.timers.advance(RECHECK_MS);
    await settle(() => h.restore.isRestored('5'), 'restore');
    expect(h.api.history).toHaveBeenCalledTimes(2);
    expect(h.store.getChats().map((c) => c.id)).toEqual(['fresh', 'history:1:t1', 'history:2:t2']);
  });

  it('keeps the list on failure and tries again on the next request', async () => {
    const h = harness({ total: 1 });
    h.api.history.mockRejectedValueOnce(new Error('down'));
    h.restore.request();
    await settle(() => h.log.mock.calls.length > 0, 'failure');
    expect(h.log).toHaveBeenCalledWith(RESTORE_FAILED, expect.any(Error));
    expect(h.store.getChat('local')).toBeDefined();
    h.restore.request();
    await settle(() => h.restore.isRestored('5'), 'second attempt');
  });

  it('restores without credits when their request fails', async () => {
    const h = harness({ total: 1 });
    h.api.messageCredits.mockRejectedValueOnce(new Error('billing down'));
    h.restore.request();
    await settle(() => h.restore.isRestored('5'), 'restore');
    expect(h.log).toHaveBeenCalledWith(CREDITS_FAILED, expect.any(Error));
    expect(h.store.getChat('history:1:t1')?.messages[1].creditsCharged).toBeNull();
  });

  it('hands each interrupted reply to the resume once', async () => {
    const h = harness({ total: 20, awaiting: [1, 16] });
    h.restore.request();
    await settle(() => h.restore.isRestored('5'), 'restore');
    expect(h.resumed).toEqual(['history:1:t1']);
  });

  it('drops the result when the user changed meanwhile', async () => {
    const h = harness({ total: 2 });
    h.restore.request();
    h.state.userId = '6';
    await settle(() => !h.restore.isRestoring(), 'run end');
    expect(h.store.getChat('local')).toBeDefined();
    expect(h.restore.isRestored('5')).toBe(false);
  });
});

describe('restore in a worker', () => {
  const input = {
    conversations: [],
    credits: {},
    agents: [],
    enabledAgentIds: [],
    readMarkers: {},
    startedRoundtables: [],
    roundtableModes: {},
    now: START,
  };

  it('answers through the worker, and falls back to the main thread when it breaks', async () => {
    const listeners: Record<string, (event: never) => void> = {};
    const posted: unknown[] = [];
    const worker = {
      postMessage: (message: { id: number }) => {
        posted.push(message);
        queueMicrotask(() => listeners.message?.({ data: { id: message.id, chats: [{ id: 'from-worker' }] } } as never));
      },
      addEventListener: (type: string, listener: (event: never) => void) => void (listeners[type] = listener),
      terminate: vi.fn(),
    };
    const compute = createWorkerRestoreComputer(() => worker);
    expect((await compute(input)).map((c) => c.id)).toEqual(['from-worker']);
    expect(posted).toHaveLength(1);

    worker.postMessage = (message) => {
      posted.push(message);
      queueMicrotask(() => listeners.error?.({} as never));
    };
    expect(await compute(input)).toEqual([]);
    expect(worker.terminate).toHaveBeenCalled();
    expect(await compute(input)).toEqual([]);
    expect(posted).toHaveLength(2);
  });
});
