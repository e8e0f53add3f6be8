import { describe, expect, it } from 'vitest';
import { encodeSeparatePayload } from '../chats/chatFormats';
import type { ChatMessage } from '../chats/types';
import { readHistoryPage, type HistoryConversation } from './historyRecords';
import { awaitsReply, collapseDuplicates, restoreChats, unreadOf, type RestoreAgent, type RestoreInput } from './restoreChats';
import { chatsToResume, createResumedKeyLog, resumeKeyOf } from './resumeKeys';

const NOW = Date.parse('2026-12-15T12:00:00.000Z');
const iso = (agoMs: number) => new Date(NOW - agoMs).toISOString();

const agents: RestoreAgent[] = [
  { id: '7:11', provider: '7:11', agentId: 11, organizationId: 7, organizationName: 'Acme', name: 'Writer', providerId: 'openai', prompt: 'Write.' },
  { id: '7:12', provider: '7:12', agentId: 12, organizationId: 7, organizationName: 'Acme', name: 'Critic', providerId: 'anthropic', prompt: null },
  { id: '7:13', provider: '7:13', agentId: 13, organizationId: 7, organizationName: 'Acme', name: 'Master', providerId: null, root: true },
];

let nextMessageId = 1;
function conversation(
  id: number,
  name: string,
  thread: string,
  messages: Array<{ from: 'user' | number | null; text: string; ago: number; attachments?: number; sourceUrl?: string; requestId?: string }>,
  extra: Partial<HistoryConversation> = {},
): unknown {
  const contactId = 1000 + id;
  return {
    conversationId: id,
    conversationName: name,
    contactExternalId: `admin_id:5:thread:${thread}`,
    contactId,
    groupId: 2000 + id,
    organizationId: 7,
    lastMessageAt: iso(Math.min(...messages.map((m) => m.ago), 0) || 0),
    lastReadAt: null,
    unreadCount: 0,
    messages: messages.map((m) => ({
      id: nextMessageId++,
      text: m.text,
      sendTime: iso(m.ago),
      senderId: m.from === 'user' ? contactId : null,
      agentId: typeof m.from === 'number' ? m.from : null,
      requestId: m.requestId ?? `r${nextMessageId}`,
      conversationId: id,
      sourceUrl: m.sourceUrl ?? null,
      attachments: Array.from({ length: m.attachments ?? 0 }, (_, i) => ({ url: `https://f/${i}`, name: `f${i}` })),
    })),
    ...extra,
  };
}

function input(raw: unknown[], overrides: Partial<RestoreInput> = {}): RestoreInput {
  return {
    conversations: readHistoryPage(raw),
    credits: {},
    agents,
    enabledAgentIds: agents.map((a) => a.id),
    readMarkers: {},
    startedRoundtables: [],
    roundtableModes: {},
    now: NOW,
    ...overrides,
  };
}

const msg = (role: 'user' | 'assistant', text: string, ago: number | null, attachments = 0): ChatMessage => ({
  role,
  text,
  timestamp: '',
  backendSendTime: ago === null ? null : iso(ago),
  attachments: attachments ? Array.from({ length: attachments }, (_, i) => ({ url: `u${i}` })) : null,
});

describe('collapsing repeated messages', () => {
  it.each([
    ['10 s apart collapse, the one with more attachments wins', [msg('user', 'Hello  world', 20_000), msg('user', 'hello world\u200B', 10_000, 2)], [2]],
    ['10 s apart, the later without more attachments is dropped', [msg('user', 'Hi', 20_000, 1), msg('user', 'Hi', 10_000)], [1]],
    ['40 s apart both stay', [msg('user', 'Hi', 50_000), msg('user', 'Hi', 10_000)], [0, 0]],
    ['an unknown time collapses', [msg('user', 'Hi', null), msg('user', 'Hi', 10_000)], [0]],
    ['different roles both stay', [msg('user', 'Hi', 11_000), msg('assistant', 'Hi', 10_000)], [0, 0]],
  ])('%s', (_, messages, attachmentCounts) => {
    expect(collapseDuplicates(messages).map((m) => m.attachments?.length ?? 0)).toEqual(attachmentCounts);
  });
});

describe('unread answers', () => {
  const messages = [msg('user', 'q', 300_000), msg('assistant', 'a1', 200_000), msg('assistant', 'a2', 100_000), msg('assistant', 'a3', null)];
  it.each([
    ['read time from the service', iso(150_000), null, 9, 2],
    ['the later of service and local marker wins', iso(250_000), iso(150_000), 9, 2],
    ['no read time: the service count capped by the answers', null, null, 9, 3],
    ['no read time and a negative count', null, null, -4, 0],
    ['no read time: the service count when smaller', null, null, 1, 1],
  ])('%s', (_, lastReadAt, local, service, expected) => {
    expect(unreadOf(messages, lastReadAt, local, service)).toBe(expected);
  });
});

describe('awaiting a reply', () => {
  it.each([
    [14 * 60_000, true],
    [16 * 60_000, false],
    [null, true],
  ])('last user message sent %s ms ago → %s', (ago, expected) => {
    expect(awaitsReply([msg('assistant', 'a', 20 * 60_000), msg('user', 'q', ago)], NOW)).toBe(expected);
  });
  it('an answer last never awaits', () => {
    expect(awaitsReply([msg('user', 'q', 1000), msg('assistant', 'a', 500)], NOW)).toBe(false);
  });
  it('an answer that broke off still leaves its question awaiting', () => {
    const broken = { ...msg('assistant', 'Half of', 500), backendRequestId: 'rid-1:interrupted' };
    expect(awaitsReply([msg('user', 'q', 1000), broken], NOW)).toBe(true);
  });
});

describe('restoring chats', () => {
  it('sets Roundtable worker threads aside and recovers the question from the earliest worker message', () => {
    const chats = restoreChats(
      input([
        conversation(1, 'Consensus', 'rt1', [
          { from: 11, text: 'Writer view', ago: 50_000 },
          { from: 12, text: 'Critic view', ago: 49_000 },
          { from: 13, text: 'Final', ago: 40_000 },
        ]),
        conversation(2, 'Consensus', 'rt1:consilium:11', [
          { from: 'user', text: 'Later copy', ago: 59_000 },
          { from: 'user', text: 'Which plan?', ago: 60_000 },
        ]),
        conversation(3, 'Consensus', 'rt1:summary', [{ from: 13, text: 'Final', ago: 40_000 }]),
      ]),
    );
    expect(chats.map((c) => c.id)).toEqual(['history:1:rt1']);
    const [chat] = chats;
    expect(chat.messages.map((m) => [m.role, m.text])).toEqual([
      ['user', 'Which plan?'],
      ['assistant', 'Writer view'],
      ['assistant', 'Critic view'],
      ['assistant', 'Final'],
    ]);
    expect(chat.messages[0]).toMatchObject({ backendConversationId: 1, backendSenderId: 1001, backendMessageId: null, backendAgentId: null });
    // Three answers: the first two are the participants, the last the summary.
    expect(chat.roundtableSelectedAgentIds).toEqual(['7:11', '7:12']);
    expect(chat.selectionInfo).toMatchObject({ totalSelected: 2, totalAvailable: 3, selectionLog: 'Roundtable participants contributed to this discussion.' });
    expect(chat).toMatchObject({ targetType: 'all', status: 'ready', roundtableAwaitingStart: false, response: 'Final' });
  });

  it('a Roundtable with one answer takes that answer as its participant; without answers it awaits its start', () => {
    const chats = restoreChats(
      input([
        conversation(1, 'Consensus one', 'a', [{ from: 'user', text: 'q', ago: 60 * 60_000 }, { from: 12, text: 'x', ago: 59 * 60_000 }]),
        conversation(2, 'Consensus two', 'b', [{ from: 'user', text: 'q', ago: 60 * 60_000 }]),
        conversation(3, 'Consensus three', 'c', [{ from: 'user', text: 'q', ago: 60 * 60_000 }]),
      ], { startedRoundtables: ['c'], roundtableModes: { 3: 'final' } }),
    );
    const byThread = Object.fromEntries(chats.map((c) => [c.chatId, c]));
    expect(byThread.a.roundtableSelectedAgentIds).toEqual(['7:12']);
    expect(byThread.b).toMatchObject({ roundtableAwaitingStart: true, status: 'pending' });
    expect(byThread.b.selectionInfo?.totalSelected).toBe(3);
    expect(byThread.c).toMatchObject({ roundtableAwaitingStart: false, status: 'ready', roundtableMode: 'final' });
  });

  it('reads the separate payload into mode and targets', () => {
    const payload = encodeSeparatePayload({
      selectedAgentBackendIds: [11, 12, 99],
      targets: [
        { agentBackendId: 11, threadId: 'sep-a' },
        { agentBackendId: 12, threadId: 'sep-b' },
        { agentBackendId: 99, threadId: 'sep-c' },
      ],
    });
    const chats = restoreChats(
      input([
        conversation(1, 'Consensus', 'rt', [
          { from: 'user', text: 'Plan', ago: 100_000, sourceUrl: payload },
          { from: null, text: 'I opened separate chats', ago: 99_000, sourceUrl: payload },
        ]),
        conversation(2, 'Writer', 'sep-a', [{ from: 'user', text: 'Plan', ago: 98_000 }, { from: 11, text: 'Ok', ago: 97_000 }]),
      ]),
    );
    const roundtable = chats.find((c) => c.chatId === 'rt')!;
    expect(roundtable.roundtableMode).toBe('separate');
    expect(roundtable.roundtableSeparateTargets).toEqual([
      { agentId: '7:11', chatId: 'sep-a', uiChatId: 'history:2:sep-a' },
      { agentId: '7:12', chatId: 'sep-b', uiChatId: 'sep-b' },
    ]);
    // The notice carries no agent, so the payload names the participants.
    expect(roundtable.selectionInfo?.selectedModels.map((m) => m.id)).toEqual([11, 12, 99]);
    expect(roundtable.roundtableSelectedAgentIds).toEqual(['7:11', '7:12']);
  });

  it('maps kinds, models, credits and the awaiting state', () => {
    const raw = [
      conversation(1, 'Auto', 'auto-known', [{ from: 'user', text: 'q', ago: 3_600_000 }, { from: 12, text: 'a', ago: 3_500_000, requestId: 'rq' }]),
      conversation(2, 'Auto', 'auto-waiting', [{ from: 'user', text: 'Привет, как дела?', ago: 14 * 60_000 }]),
      conversation(3, 'critic', 'by-name', [{ from: 'user', text: 'q', ago: 16 * 60_000 }]),
      conversation(4, 'Feedback', 'x:pelko-support', [{ from: 'user', text: 'bug', ago: 1000 }]),
      conversation(5, 'Empty', 'empty', []),
      conversation(6, 'Writer', 'leak', [{ from: 11, text: 'Enabled Pelko agents: ...', ago: 1000 }]),
    ];
    const chats = restoreChats(input(raw, { credits: { '1:rq': 4 } }));
    const byThread = Object.fromEntries(chats.map((c) => [c.chatId, c]));
    expect(Object.keys(byThread).sort()).toEqual(['auto-known', 'auto-waiting', 'by-name', 'x:pelko-support']);
    expect(byThread['auto-known']).toMatchObject({ targetType: 'agent', agentId: '7:12', pelkoAgentId: 12, status: 'ready' });
    expect(byThread['auto-known'].messages[1]).toMatchObject({ backendAgentName: 'Critic', creditsCharged: 4 });
    expect(byThread['auto-waiting']).toMatchObject({ targetType: 'auto', status: 'pending', routingLanguage: 'ru' });
    expect(byThread['auto-waiting'].response).toBeUndefined();
    expect(byThread['by-name']).toMatchObject({ targetType: 'agent', agentId: '7:12', status: 'ready' });
    expect(byThread['x:pelko-support']).toMatchObject({ targetType: 'support', agentId: 'support', status: 'ready' });
    // Newest first.
    expect(chats[0].chatId).toBe('x:pelko-support');
  });
});

describe('resuming interrupted replies', () => {
  const raw = [
    conversation(1, 'Writer', 'w14', [{ from: 'user', text: 'Draft  THE plan', ago: 14 * 60_000, requestId: 'rid' }]),
    conversation(2, 'Writer', 'w16', [{ from: 'user', text: 'Old', ago: 16 * 60_000 }]),
    conversation(3, 'Consensus', 'rt', [{ from: 'user', text: 'q', ago: 1000 }]),
  ];
  it('resumes only the chat awaiting within 15 minutes, with a key of its last message', () => {
    const chats = restoreChats(input(raw));
    const due = chatsToResume(chats, NOW);
    expect(due.map((d) => d.chatId)).toEqual(['history:1:w14']);
    const chat = chats.find((c) => c.chatId === 'w14')!;
    const last = chat.messages[0];
    expect(due[0].key).toBe(
      `conversation:1|request:rid|message:${last.backendMessageId}|sent:${last.backendSendTime}|text:draft the plan`,
    );
    expect(resumeKeyOf({ ...chat, backendConversationId: null, messages: [{ role: 'user', text: 'x', timestamp: '' }] })).toBe(
      'thread:w14|text:x',
    );
  });
  it('remembers resumed keys across a page reload of the same session', () => {
    const storage = new Map<string, string>();
    const session = { getItem: (k: string) => storage.get(k) ?? null, setItem: (k: string, v: string) => void storage.set(k, v), removeItem: () => {} };
    createResumedKeyLog(session).add('k1');
    const afterReload = createResumedKeyLog(session);
    expect([afterReload.has('k1'), afterReload.has('k2')]).toEqual([true, false]);
  });
});
