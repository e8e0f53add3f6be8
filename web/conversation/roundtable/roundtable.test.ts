import { describe, expect, it, vi } from 'vitest';
import { decodeSeparatePayload } from '../chats/chatFormats';
import { createChatStore } from '../chats/chatStore';
import { memoryStorage } from '../chats/fakes.testing';
import { loadRoundtableModes, loadStartedRoundtables } from '../chats/roundtableStorage';
import { PSEUDO_TARGETS, type AgentEntry, type Chat } from '../chats/types';
import type { ChatBridge } from '../sending/chatBridge';
import type { CompletionBody } from '../sending/completion';
import { LiveAnswers } from '../sending/liveAnswers';
import type { ConversationApi } from '../sending/conversationApi';
import { createRequestRegistry } from '../sending/requestRegistry';
import {
  findMasterAgent,
  NO_CONTRIBUTIONS,
  participantThread,
  summaryThread,
  syncedParticipants,
} from './consensus';
import { createRoundtable } from './roundtableController';

const agent = (agentId: number, name: string, extra: Partial<AgentEntry> = {}): AgentEntry => ({
  id: `7:${agentId}`,
  provider: `7:${agentId}`,
  agentId,
  organizationId: 7,
  organizationName: 'Acme',
  name,
  ...extra,
});
const writer = agent(11, 'Writer');
const critic = agent(12, 'Critic');
const scout = agent(13, 'Scout');
const master = agent(20, 'Master', { backendModel: 'gpt-master' });
const PROMPT = 'Be the captain.';

function roundtableChat(selected: string[], extra: Partial<Chat> = {}): Chat {
  return {
    id: 'rt',
    chatId: 'rt',
    chatTitle: 'Consensus',
    title: 'Plan',
    query: 'Which plan?',
    status: 'pending',
    model: PSEUDO_TARGETS.all,
    agentId: 'all',
    backendConversationId: 50,
    backendGroupId: 60,
    backendContactId: 70,
    targetType: 'all',
    unreadCount: 0,
    createdAt: 1,
    updatedAt: 1,
    messages: [{ role: 'user', text: 'Which plan?', timestamp: '10:00', backendRequestId: 'u1' }],
    roundtableSelectedAgentIds: selected,
    roundtableAwaitingStart: true,
    ...extra,
  };
}

async function settle(condition: () => boolean, what: string) {
  const deadline = Date.now() + 2000;
  while (!condition()) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 1));
  }
}

function harness(options: { answers?: Record<number, string | Error>; agents?: AgentEntry[]; masterModelId?: string | null; live?: LiveAnswers } = {}) {
  const agents = options.agents ?? [writer, critic, scout, master];
  const answers = options.answers ?? {};
  const calls: Array<{ agentId: number; body: CompletionBody; requestId: string | null }> = [];
  const slotsSeen: string[] = [];
  const api = {
    completions: vi.fn(async (_org: number, agentId: number, body: CompletionBody, requestId: string | null, _signal: unknown, onText?: (text: string) => void) => {
      calls.push({ agentId, body, requestId });
      const answer = answers[agentId] ?? `${agentId} answer`;
      if (answer instanceof Error) throw answer;
      onText?.(answer.slice(0, 2));
      // What every slot held once all had begun, before any answer lands.
      await Promise.resolve();
      slotsSeen.push(...(options.live?.slots('rt') ?? []).map((slot) => `${slot.label}: ${slot.text}`));
      return { choices: [{ message: { content: answer } }], creditsCharged: 2 };
    }),
    markRead: vi.fn(async () => ({})),
  } as unknown as ConversationApi;
  let nextBinding = 100;
  const stored: Array<{ threadKey: string; role: string; text: string; sourceUrl?: string | null }> = [];
  const bridge: ChatBridge = {
    bindThread: vi.fn(async () => ({ conversationId: nextBinding++, groupId: 1, contactId: 2 })),
    storeMessage: vi.fn(async (_title, _org, threadKey, role, text, _agent, opts) => {
      stored.push({ threadKey, role, text, sourceUrl: opts?.sourceUrl });
      return { id: stored.length, conversationId: 50, senderId: null, sendTime: 'now', sourceUrl: opts?.sourceUrl ?? null, attachments: null };
    }),
    clearCaches: () => {},
  };
  const store = createChatStore([roundtableChat(agents.filter((a) => a !== master).map((a) => a.id))]);
  const storage = memoryStorage();
  const pins: string[] = [];
  const notifyError = vi.fn();
  const log = vi.fn();
  let ids = 0;
  const registry = createRequestRegistry();
  const roundtable = createRoundtable({
    store,
    api,
    bridge,
    currentUser: () => ({ id: 5 }),
    config: () => ({
      agents,
      enabledAgents: agents,
      organizationId: 7,
      masterModelId: options.masterModelId === undefined ? 'gpt-master' : options.masterModelId,
      instructionOf: () => null,
      isMuted: true,
      makingListenable: false,
      configLoaded: true,
      lastParticipants: [],
      saveParticipants: () => {},
    }),
    consensusPrompt: () => PROMPT,
    storage,
    view: { isMounted: () => true, isOpenVisible: () => false, openChat: vi.fn() },
    translate: (_l, key, values) => (values ? key.replace(/\{(\w+)\}/g, (_, k) => String(values[k])) : key),
    interfaceLanguage: () => 'en',
    notifyError,
    now: () => 1000,
    formatTime: () => '10:00',
    newChatId: () => `sep${++ids}`,
    chime: { play: () => {} },
    reader: { readAloud: () => {}, stop: () => {} } as never,
    log,
    markReadLocally: () => {},
    pins: { isPinned: (id) => pins.includes(id), pinKeepingFive: (id) => void pins.push(id) },
    registry,
    live: options.live,
  });
  return { roundtable, store, calls, stored, storage, pins, notifyError, log, api, registry, slotsSeen };
}

describe('consensus pieces', () => {
  it.each([
    ['the master model id names an agent', 'gpt-master', [writer, master], 'Master'],
    ['a name also matches', 'Writer', [writer, master], 'Writer'],
    ['no match: the first root agent', 'unknown', [writer, agent(30, 'Root', { root: true })], 'Root'],
    ['no root: the first participant', 'unknown', [writer, critic], 'Critic'],
  ])('%s', (_, masterId, agents, expected) => {
    expect(findMasterAgent(agents, masterId, [critic])?.name).toBe(expected);
  });

  it.each([
    ['keeps the enabled part of the choice', ['7:11', '7:99'], ['7:11']],
    ['nothing left: everyone enabled', ['7:99'], ['7:11', '7:12']],
    ['no choice yet: everyone enabled', undefined, ['7:11', '7:12']],
  ])('participants %s', (_, chosen, expected) => {
    expect(syncedParticipants(chosen, [writer, critic])).toEqual(expected);
  });
});

describe('a Roundtable round', () => {
  it('asks every participant in its worker thread, and the master with the answers that came back', async () => {
    const h = harness({ answers: { 12: new Error('critic down') } });
    h.roundtable.startRoundtable('rt', 'final');
    await settle(() => h.store.getChat('rt')?.status === 'ready', 'round');

    const workers = h.calls.filter((c) => c.agentId !== 20);
    expect(workers.map((c) => c.body.user)).toEqual([11, 12, 13].map((id) => `thread:rt:consilium:${id}`));
    expect(new Set(workers.map((c) => c.requestId)).size).toBe(3);
    const summaryCall = h.calls.find((c) => c.agentId === 20)!;
    expect(summaryCall.body.user).toBe(summaryThread('rt'));
    expect(summaryCall.body.messages[0]).toEqual({ role: 'system', content: PROMPT });
    expect(summaryCall.body.messages[1].content).toBe(
      ['User request: Which plan?', '', 'Agent contributions:', 'Agent Writer:\n11 answer\n\n---\n\nAgent Scout:\n13 answer', '', PROMPT].join('\n'),
    );

    const chat = h.store.getChat('rt')!;
    expect(chat.messages.map((m) => [m.backendAgentName ?? 'user', m.status ?? null])).toEqual([
      ['user', null],
      ['Writer', null],
      ['Critic', 'error'],
      ['Scout', null],
      ['Master', null],
    ]);
    expect(chat.messages[2].text).toBe('critic down');
    expect(chat).toMatchObject({ response: '20 answer', roundtableAwaitingStart: false, roundtableMode: 'final' });
    expect(chat.responses?.map((r) => r.status)).toEqual(['ready', 'error', 'ready']);
    expect(loadStartedRoundtables(h.storage)).toEqual(['50', 'rt']);
    expect(loadRoundtableModes(h.storage)).toEqual({ 50: 'final', rt: 'final' });
  });

  it('streams each participant into a slot of its own, then the decision into its own, and leaves none behind', async () => {
    const live = new LiveAnswers((flush) => flush());
    const h = harness({ live });
    h.roundtable.startRoundtable('rt', 'final');
    await settle(() => h.store.getChat('rt')?.status === 'ready', 'round');
    expect(new Set(h.slotsSeen)).toEqual(new Set(['Writer: 11', 'Critic: 12', 'Scout: 13', 'Master: 20']));
    expect(live.slots('rt')).toEqual([]);
  });

  it('with every participant failing still asks the master, and falls back when the master fails too', async () => {
    const down = new Error('down');
    const h = harness({ answers: { 11: down, 12: '', 13: down, 20: down } });
    h.roundtable.startRoundtable('rt', 'final');
    await settle(() => h.store.getChat('rt')?.status === 'ready', 'round');
    const summaryCall = h.calls.find((c) => c.body.user === summaryThread('rt'))!;
    expect(String(summaryCall.body.messages[1].content)).toContain(`Agent contributions:\n${NO_CONTRIBUTIONS}\n`);
    expect(h.store.getChat('rt')!.messages[2].text).toBe('Empty response from agent.');
    expect(h.store.getChat('rt')!.response).toBe('Consensus summary is not available yet.');
    expect(h.log).toHaveBeenCalledWith('[CommandInput] Failed to generate consilium summary:', down);
  });

  it('a stopped round lands nothing, shows no error and never asks the master', async () => {
    const h = harness();
    vi.mocked(h.api.completions).mockImplementation(
      (_org, _agent, _body, _id, signal) =>
        new Promise((_resolve, reject) =>
          signal?.addEventListener('abort', () => reject(new DOMException('The operation was aborted.', 'AbortError'))),
        ),
    );
    const round = h.roundtable.runRound({
      chatId: 'rt',
      requestText: 'Which plan?',
      messages: [{ role: 'user', content: 'Which plan?' }],
      participants: [writer, critic, scout],
      conversationId: 50,
      threadKey: 'rt',
    });
    await vi.waitFor(() => expect(h.api.completions).toHaveBeenCalledTimes(3));
    h.registry.abortAll('rt');
    await round;

    expect(h.store.getChat('rt')!.messages.map((m) => m.text)).toEqual(['Which plan?']);
    expect(h.api.completions).toHaveBeenCalledTimes(3);
    expect(h.notifyError).not.toHaveBeenCalled();
    expect(h.log).not.toHaveBeenCalled();
  });

  it('refuses to start without participants', () => {
    const h = harness();
    h.store.updateChat('rt', (c) => ({ ...c, roundtableSelectedAgentIds: [] }));
    h.roundtable.startRoundtable('rt', 'final');
    expect(h.notifyError).toHaveBeenCalledWith('Select at least one agent to continue');
    expect(h.calls).toHaveLength(0);
  });

  it('uses the participant threads of the round helper', () => {
    expect(participantThread('abc', writer)).toBe('thread:abc:consilium:11');
  });
});

describe('asking separately', () => {
  it('opens one agent chat per participant, pins the Roundtable and forwards later messages to the chats that remain', async () => {
    const h = harness({ agents: [writer, critic, master] });
    h.store.updateChat('rt', (c) => ({ ...c, roundtableSelectedAgentIds: ['7:11', '7:12'] }));
    h.roundtable.startRoundtable('rt', 'separate');
    await settle(() => ['sep1', 'sep2'].every((id) => h.store.getChat(id)?.status === 'ready'), 'separate chats');

    const rt = h.store.getChat('rt')!;
    expect(rt).toMatchObject({ status: 'ready', roundtableMode: 'separate', roundtableAwaitingStart: false });
    expect(rt.roundtableSeparateTargets).toEqual([
      { agentId: '7:11', chatId: 'sep1', uiChatId: 'sep1' },
      { agentId: '7:12', chatId: 'sep2', uiChatId: 'sep2' },
    ]);
    expect(rt.messages.at(-1)?.text).toMatch(/^I opened separate chats/);
    expect(decodeSeparatePayload(rt.messages.at(-1)?.sourceUrl)).toEqual({
      selectedAgentBackendIds: [11, 12],
      targets: [
        { agentBackendId: 11, threadId: 'sep1' },
        { agentBackendId: 12, threadId: 'sep2' },
      ],
    });
    expect(h.pins).toEqual(['rt']);
    expect(h.store.getChat('sep1')).toMatchObject({ targetType: 'agent', title: 'Which plan?', model: writer });
    expect(h.calls.map((c) => c.body.user)).toEqual(['thread:sep1', 'thread:sep2']);

    h.store.removeChats((c) => c.id === 'sep2');
    h.store.updateChat('rt', (c) => ({ ...c, messages: [...c.messages, { role: 'user', text: 'And now?', timestamp: '' }] }));
    await h.roundtable.continueRoundtable('rt', { chatId: 'rt', text: 'And now?', requestId: 'f1', messages: [] });
    expect(h.calls.slice(2).map((c) => c.body.user)).toEqual(['thread:sep1']);
    expect(h.store.getChat('sep1')!.messages.map((m) => m.text)).toEqual(['Which plan?', '11 answer', 'And now?', '11 answer']);
    expect(h.store.getChat('rt')).toMatchObject({ status: 'ready', response: 'Sent to all selected agents.' });
  });

  it('a continuation while awaiting the start sends nothing', async () => {
    const h = harness();
    await h.roundtable.continueRoundtable('rt', { chatId: 'rt', text: 'more', requestId: 'x', messages: [] });
    expect(h.calls).toHaveLength(0);
  });
});
