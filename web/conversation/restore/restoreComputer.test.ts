import { describe, expect, it } from 'vitest';
import type { HistoryConversation } from './historyRecords';
import { restoreChats } from './restoreChats';
import { createWorkerRestoreComputer, inlineRestoreComputer } from './restoreComputer';
import type { RestoreInput } from './restoreInput';
import { CHATS_PER_MESSAGE, createRestoreJobHandler, replyMessages, type RestoreJob, type RestoreReply } from './restoreJobs';

const NOW = Date.parse('2026-12-15T12:00:00.000Z');

function conversation(n: number): HistoryConversation {
  const sent = new Date(NOW - n * 3_600_000).toISOString();
  return {
    conversationId: n,
    conversationName: 'Writer',
    contactExternalId: `admin_id:5:thread:t${n}`,
    contactId: 900,
    groupId: 800 + n,
    organizationId: 7,
    lastMessageAt: sent,
    lastReadAt: null,
    unreadCount: 0,
    messages: [
      { id: n * 10, text: `question ${n}`, sendTime: sent, senderId: 900, requestId: `q${n}`, agentId: null, conversationId: n, creditsCharged: null, sourceUrl: null, attachments: [] },
      { id: n * 10 + 1, text: `answer ${n}`, sendTime: sent, senderId: null, requestId: `a${n}`, agentId: 11, conversationId: n, creditsCharged: null, sourceUrl: null, attachments: [] },
    ],
  };
}

const inputOf = (conversations: HistoryConversation[], only?: number[]): RestoreInput => ({
  conversations,
  credits: {},
  agents: [{ id: '7:11', provider: '7:11', agentId: 11, organizationId: 7, organizationName: 'Team', name: 'Writer', providerId: null, prompt: null, backendModel: null, root: true }],
  enabledAgentIds: ['7:11'],
  readMarkers: {},
  startedRoundtables: [],
  roundtableModes: {},
  now: NOW,
  ...(only ? { onlyConversationIds: only } : {}),
});

/** A worker in this thread: jobs are copied as postMessage copies them, and answered by the worker's own handler. */
function inThreadWorker() {
  const posted: RestoreJob[] = [];
  const replies: RestoreReply[] = [];
  const listeners: Record<string, (event: never) => void> = {};
  let handle = createRestoreJobHandler(restoreChats);
  return {
    posted,
    replies,
    /** The worker starts over and forgets what it held. */
    restart: () => void (handle = createRestoreJobHandler(restoreChats)),
    postMessage(message: unknown) {
      const job = structuredClone(message) as RestoreJob;
      posted.push(job);
      for (const reply of replyMessages(handle(job))) {
        replies.push(reply);
        queueMicrotask(() => listeners.message?.({ data: structuredClone(reply) } as never));
      }
    },
    addEventListener: (type: string, listener: (event: never) => void) => void (listeners[type] = listener),
    terminate: () => {},
  };
}

describe('the restore worker across history pages', () => {
  const pages = [1, 2, 3].map((page) => Array.from({ length: 3 }, (_, i) => conversation(page * 10 + i)));

  it('posts each older page alone, and answers as the whole computation does', async () => {
    const worker = inThreadWorker();
    const compute = createWorkerRestoreComputer(() => worker);
    let all: HistoryConversation[] = [];
    for (const [index, page] of pages.entries()) {
      all = [...all, ...page];
      const only = index ? page.map((c) => c.conversationId) : undefined;
      expect(await compute(inputOf(all, only))).toEqual(await inlineRestoreComputer(inputOf(all, only)));
    }
    expect(worker.posted.map((job) => [job.kept ?? 0, job.input.conversations.length])).toEqual([
      [0, 3],
      [3, 3],
      [6, 3],
    ]);
  });

  it('sends a whole list that does not continue the last one, and resends when the worker lost what it held', async () => {
    const worker = inThreadWorker();
    const compute = createWorkerRestoreComputer(() => worker);
    await compute(inputOf(pages[0]));
    // Another restore run: a list that starts differently goes whole.
    await compute(inputOf([...pages[1]]));
    expect(worker.posted.at(-1)?.kept).toBeUndefined();

    worker.restart();
    const all = [...pages[1], ...pages[2]];
    const only = pages[2].map((c) => c.conversationId);
    expect(await compute(inputOf(all, only))).toEqual(await inlineRestoreComputer(inputOf(all, only)));
    expect(worker.posted.slice(-2).map((job) => [job.kept ?? 0, job.input.conversations.length])).toEqual([
      [3, 3],
      [0, 6],
    ]);
  });

  it('gets a long answer back in short messages, in order', async () => {
    const worker = inThreadWorker();
    const compute = createWorkerRestoreComputer(() => worker);
    const many = Array.from({ length: 2 * CHATS_PER_MESSAGE + 3 }, (_, i) => conversation(100 + i));
    expect(await compute(inputOf(many))).toEqual(await inlineRestoreComputer(inputOf(many)));
    expect(worker.replies.map((reply) => ('part' in reply ? reply.part.length : 'chats' in reply ? reply.chats.length : 0))).toEqual([
      CHATS_PER_MESSAGE,
      CHATS_PER_MESSAGE,
      3,
    ]);
  });
});
