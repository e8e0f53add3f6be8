import { describe, expect, it, vi } from 'vitest';
import { PelkoApiError } from '../../account/apiError';
import { translate } from '../../i18n/translate';
import { createChatStore } from '../chats/chatStore';
import { applyVersion, versionSwitcherOf } from '../chats/editVersions';
import { fakeTimers } from '../chats/fakes.testing';
import { stableRequestId } from '../chats/stableRequestId';
import type { AgentEntry, Chat } from '../chats/types';
import { promptInstruction } from './autoRouting';
import { createChatBridge, type SignedInUser } from './chatBridge';
import type { CompletionBody } from './completion';
import type { ConversationApi } from './conversationApi';
import { ANSWER_SLOT, LiveAnswers } from './liveAnswers';
import { createSendingController, type RoutingConfig } from './sendingController';

const writer: AgentEntry = { id: '1:1', agentId: 1, organizationId: 1, organizationName: 'Team', name: 'Writer', prompt: 'You write marketing newsletters' };
const coder: AgentEntry = { id: '1:2', agentId: 2, organizationId: 1, organizationName: 'Team', name: 'Coder', prompt: 'You review code', backendModel: 'gpt-5' };

const reply = (content: string, extra: object = {}) => ({ choices: [{ message: { content } }], ...extra });

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

function harness(options: { user?: SignedInUser | null; enabled?: AgentEntry[]; config?: Partial<RoutingConfig>; live?: LiveAnswers } = {}) {
  const timers = fakeTimers();
  const store = createChatStore();
  let user: SignedInUser | null = options.user === undefined ? { id: 42, displayName: 'Ann' } : options.user;
  let enabled = options.enabled ?? [writer, coder];
  let openId: string | null = null;
  const api = {
    completions: vi.fn(async (..._args: unknown[]): Promise<unknown> => reply('agent answer', { creditsCharged: 2 })),
    autoCompletions: vi.fn(async (..._args: unknown[]): Promise<unknown> => reply('auto answer', { selectedAgentId: 2, selectedOrganizationId: 1 })),
    createContact: vi.fn(async () => ({ id: 100 })),
    createConversation: vi.fn(async () => ({ id: 7, groupId: 8 })),
    storeMessage: vi.fn(async (conversationId: number) => ({ id: 900, conversationId, senderId: null, sendTime: 'T' })),
    markRead: vi.fn(async () => null),
    hideConversation: vi.fn(async () => null),
    putSettings: vi.fn(async () => ({})),
  };
  const log = vi.fn();
  const now = () => timers.now();
  const bridge = createChatBridge({ api: api as unknown as ConversationApi, currentUser: () => user, now, log });
  const view = {
    isMounted: () => true,
    isOpenVisible: (id: string) => id === openId,
    openChat: vi.fn((id: string) => {
      openId = id;
    }),
    clearComposer: vi.fn(),
    focusComposer: vi.fn(),
    showLogin: vi.fn(),
    endEdit: vi.fn(),
    openChatIsSystemOrNone: () => !openId || store.getChat(openId)?.targetType === 'auth',
    chatRemoved: vi.fn(),
  };
  let random = 0.123456789;
  const deps = {
    store,
    api: api as unknown as ConversationApi,
    bridge,
    currentUser: () => user,
    config: (): RoutingConfig => ({
      agents: [writer, coder],
      enabledAgents: enabled,
      organizationId: user ? 1 : null,
      masterModelId: null,
      instructionOf: promptInstruction,
      isMuted: false,
      makingListenable: false,
      configLoaded: !!user,
      lastParticipants: [],
      saveParticipants: vi.fn(),
      ...options.config,
    }),
    view,
    language: { interfaceLanguage: () => 'en', isDecided: () => true, adopt: vi.fn() },
    translate,
    notifyError: vi.fn(),
    now,
    random: () => (random = (random * 7919 + 0.1) % 1),
    formatTime: () => '10:00',
    chime: { play: vi.fn() },
    reader: { readAloud: vi.fn() },
    log,
    markReadLocally: vi.fn(),
    live: options.live,
  };
  const controller = createSendingController(deps);
  const onlyChat = () => {
    expect(store.getChats()).toHaveLength(1);
    return store.getChats()[0];
  };
  const bodyOf = (mock: { mock: { calls: unknown[][] } }, call = 0, index = 2) => mock.mock.calls[call][index] as CompletionBody;
  return {
    controller,
    deps,
    api,
    store,
    timers,
    view,
    log,
    onlyChat,
    bodyOf,
    signIn(next: SignedInUser) {
      user = next;
      enabled = [writer, coder];
    },
    setEnabled(next: AgentEntry[]) {
      enabled = next;
    },
  };
}

describe('a new chat', () => {
  it('asks the agent once with the stable id and lands the answer in a bound, read chat', async () => {
    const h = harness();
    expect(await h.controller.submitNew('  Write a haiku  ', { targetId: '1:1' })).toBe('sent');
    const chat = h.onlyChat();
    const requestId = stableRequestId('new', '42', '1:1', 'Write a haiku', '');
    expect(h.api.completions).toHaveBeenCalledExactlyOnceWith(1, 1, expect.anything(), requestId, expect.any(AbortSignal), undefined);
    expect(h.bodyOf(h.api.completions, 0, 2)).toEqual({
      model: 'tarnix-chat',
      messages: [{ role: 'user', content: 'Write a haiku' }],
      stream: false,
      user: `thread:${chat.id}`,
    });
    expect(chat).toMatchObject({
      status: 'ready',
      title: 'Write a haiku',
      response: 'agent answer',
      backendConversationId: 7,
      backendGroupId: 8,
      unreadCount: 0,
    });
    expect(chat.messages[1]).toMatchObject({ role: 'assistant', backendRequestId: requestId, backendAgentId: 1, creditsCharged: 2 });
    expect(h.api.markRead).toHaveBeenCalledWith(7, 8);
    expect(h.deps.chime.play).toHaveBeenCalledTimes(1);
  });

  it('drops the same question within 10 s, but not for another target or later', async () => {
    const h = harness();
    await h.controller.submitNew('hello there', { targetId: '1:1' });
    expect(await h.controller.submitNew('hello there', { targetId: '1:1' })).toBe('duplicate');
    expect(h.store.getChats()).toHaveLength(1);
    await h.controller.submitNew('hello there', { targetId: '1:2' });
    expect(h.store.getChats()).toHaveLength(2);
    h.timers.advance(10_000);
    await h.controller.submitNew('hello there', { targetId: '1:2' });
    expect(h.store.getChats()).toHaveLength(3);
  });

  it('shows a quota refusal as the pricing card with the service text', async () => {
    const h = harness();
    h.api.completions.mockRejectedValueOnce(
      new PelkoApiError({
        status: 429,
        path: '/x',
        body: JSON.stringify({ error: { code: 'x', type: 'insufficient_quota', message: 'Daily replies used up. Try again later.' } }),
      }),
    );
    await h.controller.submitNew('hello', { targetId: '1:1' });
    const chat = h.onlyChat();
    expect(chat.messages[1]).toMatchObject({ kind: 'paywall', text: 'Daily replies used up.' });
    expect(chat).toMatchObject({ status: 'ready', response: 'Daily replies used up.' });
    expect(h.deps.notifyError).toHaveBeenCalledWith('Daily replies used up.');
  });

  it('turns an empty answer into an error answer', async () => {
    const h = harness();
    h.api.completions.mockResolvedValueOnce(reply('   '));
    await h.controller.submitNew('hello', { targetId: '1:1' });
    expect(h.onlyChat().messages[1]).toMatchObject({ kind: 'text', text: 'Assistant returned empty response.' });
  });

  it.each([
    ['a disabled agent', '1:2', [writer], 'Agent is not available'],
    ['Auto without agents', 'auto', [], 'No enabled agents found'],
  ])('refuses %s', async (_case, targetId, enabled, text) => {
    const h = harness({ enabled });
    expect(await h.controller.submitNew('hello', { targetId })).toBe('refused');
    expect(h.deps.notifyError).toHaveBeenCalledWith(text);
    expect(h.store.getChats()).toEqual([]);
  });
});

describe('Auto', () => {
  it('falls back to the local scorer when the endpoint fails, then talks to the chosen agent directly', async () => {
    const h = harness();
    h.api.autoCompletions.mockRejectedValueOnce(new Error('HTTP 502: bad gateway'));
    await h.controller.submitNew('please review this code snippet', { targetId: 'auto' });
    expect(h.log).toHaveBeenCalledWith(
      '[CommandInput] Auto completion endpoint failed, falling back to local routing:',
      expect.any(Error),
    );
    expect(h.api.completions).toHaveBeenCalledWith(1, 2, expect.anything(), expect.any(String), expect.any(AbortSignal), undefined);
    const chat = h.onlyChat();
    expect(chat).toMatchObject({ targetType: 'agent', agentId: '1:2', pelkoAgentId: 2, routingExplanation: null });
    expect(chat.routingDetails).toBe(
      'Coder (gpt-5) was selected because this request matched the agent instruction best: You review code',
    );

    await h.controller.submitFollowUp({ chatId: chat.id, text: 'and this one?' });
    expect(h.api.autoCompletions).toHaveBeenCalledTimes(1);
    expect(h.api.completions).toHaveBeenCalledTimes(2);
    expect(h.bodyOf(h.api.completions, 1).messages.map((m) => m.content)).toEqual([
      'please review this code snippet',
      'agent answer',
      'and this one?',
    ]);
  });

  it('adopts the agent the service names in its routing headers', async () => {
    const h = harness();
    await h.controller.submitNew('anything at all', { targetId: 'auto' });
    expect(h.api.autoCompletions).toHaveBeenCalledWith(1, expect.anything(), expect.any(String), expect.any(AbortSignal), undefined);
    expect(h.onlyChat()).toMatchObject({ model: coder, response: 'auto answer' });
  });
});

describe('stop', () => {
  it('appends the notice once and discards the answer that arrives later', async () => {
    const h = harness();
    const late = deferred<unknown>();
    h.api.completions.mockImplementationOnce(() => late.promise);
    const sending = h.controller.submitNew('long question', { targetId: '1:1' });
    await vi.waitFor(() => expect(h.api.completions).toHaveBeenCalled());
    const { id } = h.onlyChat();

    h.controller.stopGeneration(id);
    h.controller.stopGeneration(id);
    late.resolve(reply('too late'));
    await sending;

    const chat = h.onlyChat();
    expect(chat.messages.map((m) => m.text)).toEqual(['long question', 'Generation stopped.']);
    expect(chat).toMatchObject({ status: 'ready', response: 'Generation stopped.', summary: 'Generation stopped.' });
    expect(chat.messages[1]).toMatchObject({ backendAgentName: 'Pelko', kind: 'text' });
    expect(h.deps.chime.play).not.toHaveBeenCalled();
    expect(h.deps.notifyError).not.toHaveBeenCalled();
    await vi.waitFor(() => expect(h.api.storeMessage).toHaveBeenCalledWith(7, expect.objectContaining({ text: 'Generation stopped.', senderId: null })));
  });
});

describe('an answer that streams', () => {
  // Deltas are drawn at once here; the page draws them once a frame.
  const streaming = () => {
    const live = new LiveAnswers((flush) => flush());
    const h = harness({ live });
    const rest = deferred<unknown>();
    h.api.completions.mockImplementationOnce(async (...args: unknown[]) => {
      const onText = args[5] as (text: string) => void;
      onText('The first');
      onText('The first words');
      return rest.promise;
    });
    return { h, live, rest };
  };

  it('grows in its chat while written, then lands once, as written, without a slot left behind', async () => {
    const { h, live, rest } = streaming();
    const sending = h.controller.submitNew('Write a haiku', { targetId: '1:1' });
    await vi.waitFor(() => expect(live.slots(h.onlyChat().id)).toEqual([{ label: null, text: 'The first words', requestId: expect.any(String) }]));
    expect(h.onlyChat()).toMatchObject({ status: 'pending' });

    rest.resolve(reply('The first words, and the rest.'));
    await sending;
    const chat = h.onlyChat();
    expect(chat.messages.map((m) => m.text)).toEqual(['Write a haiku', 'The first words, and the rest.']);
    expect(chat.messages[1]).toMatchObject({ streamed: true });
    expect(live.slots(chat.id)).toEqual([]);
  });

  it('keeps what was written above the notice when stopped', async () => {
    const { h, live, rest } = streaming();
    const sending = h.controller.submitNew('Write a haiku', { targetId: '1:1' });
    await vi.waitFor(() => expect(live.slots(h.onlyChat().id)).toHaveLength(1));
    const requestId = h.api.completions.mock.calls[0][3];

    h.controller.stopGeneration(h.onlyChat().id);
    rest.resolve(reply('too late'));
    await sending;
    const chat = h.onlyChat();
    expect(chat.messages.map((m) => m.text)).toEqual(['Write a haiku', 'The first words', 'Generation stopped.']);
    expect(chat.messages[1]).toMatchObject({ interrupted: true, backendRequestId: `${requestId}:interrupted` });
    expect(live.slots(chat.id)).toEqual([]);
  });

  it('keeps what was written above the failure when the stream breaks', async () => {
    const { h, live, rest } = streaming();
    const sending = h.controller.submitNew('Write a haiku', { targetId: '1:1' });
    await vi.waitFor(() => expect(live.slots(h.onlyChat().id)).toHaveLength(1));
    rest.reject(new PelkoApiError({ status: 502, path: '/x', body: JSON.stringify({ error: { code: 'upstream_error', message: 'broke' } }) }));
    await sending;
    const chat = h.onlyChat();
    expect(chat.messages.map((m) => m.text)).toEqual([
      'Write a haiku',
      'The first words',
      'The model provider of agent Writer failed to answer; try again in a moment.',
    ]);
    expect(chat.messages[1]).toMatchObject({ interrupted: true });
    expect(chat.messages[2]).toMatchObject({ failure: { code: 'upstream_error' } });
    expect(live.take(chat.id, ANSWER_SLOT)).toBeNull();
  });
});

describe('follow-ups', () => {
  async function answeredChat(h: ReturnType<typeof harness>) {
    await h.controller.submitNew('first question', { targetId: '1:1' });
    const { id } = h.onlyChat();
    h.api.completions.mockResolvedValueOnce(reply('second answer'));
    await h.controller.submitFollowUp({ chatId: id, text: 'second question' });
    return id;
  }

  it('editing the first question sends only the new text and keeps the old exchange as version 1', async () => {
    const h = harness();
    const id = await answeredChat(h);
    const versionIndex = h.controller.beginEdit(id, 0)!;
    expect(versionIndex).toBe(1);
    h.api.completions.mockResolvedValueOnce(reply('better answer'));
    await h.controller.submitFollowUp({ chatId: id, text: 'better question', edit: { messageIndex: 0, versionIndex } });

    expect(h.bodyOf(h.api.completions, 2).messages).toEqual([{ role: 'user', content: 'better question' }]);
    expect(h.api.completions.mock.calls[2][3]).toBe(stableRequestId('chat-edit', '42', id, 0, 1, 'better question', ''));
    let chat = h.onlyChat();
    expect(chat.messages.map((m) => m.text)).toEqual(['better question', 'better answer', 'second question', 'second answer']);
    expect(versionSwitcherOf(chat.messages[1])?.label).toBe('2/2');
    expect(h.view.endEdit).toHaveBeenCalledWith(id);

    h.controller.showVersion(id, chat.messages[0].editGroupId!, 0);
    chat = h.onlyChat();
    expect(chat.messages.slice(0, 2).map((m) => m.text)).toEqual(['first question', 'agent answer']);
    expect(chat).toEqual(applyVersion(chat, chat.messages[0].editGroupId!, 0));
  });

  it('an answer that arrives in the open chat is marked read on the service, so a restart shows it read', async () => {
    const h = harness();
    await h.controller.submitNew('first question', { targetId: '1:1' });
    const { id } = h.onlyChat();
    h.view.openChat(id);
    h.api.markRead.mockClear();
    h.api.completions.mockResolvedValueOnce(reply('second answer'));
    await h.controller.submitFollowUp({ chatId: id, text: 'second question' });
    expect(h.api.markRead).toHaveBeenCalledWith(7, 8);
    expect(h.onlyChat().unreadCount).toBe(0);
  });

  it('answers "Agent is disabled in Settings." when the agent was switched off', async () => {
    const h = harness();
    await h.controller.submitNew('first question', { targetId: '1:1' });
    const { id } = h.onlyChat();
    h.setEnabled([coder]);
    await h.controller.submitFollowUp({ chatId: id, text: 'again' });
    expect(h.onlyChat().messages.at(-1)).toMatchObject({ text: 'Agent is disabled in Settings.', status: 'error' });
    expect(h.deps.notifyError).toHaveBeenCalledWith('Agent is disabled in Settings.');
  });

  it('refuses a read-only shared chat', async () => {
    const h = harness();
    await h.controller.submitNew('first question', { targetId: '1:1' });
    const chat = h.onlyChat();
    h.store.updateChat(chat.id, (c) => ({ ...c, shareMeta: { isReadonly: true } as Chat['shareMeta'] }));
    expect(await h.controller.submitFollowUp({ chatId: chat.id, text: 'x' })).toBe('refused');
    expect(h.deps.notifyError).toHaveBeenCalledWith('Shared chats are read-only');
  });
});

describe('a provider failure and its retry', () => {
  const keyRefused = () =>
    new PelkoApiError({
      status: 502,
      path: '/x',
      body: JSON.stringify({
        error: {
          code: 'provider_key_refused',
          type: 'server_error',
          message: 'The model provider refused the API key of agent Writer.',
          details: { agentName: 'Writer', providerStatus: 401, providerMessage: 'Incorrect API key provided.' },
        },
      }),
    });
  const sentence = 'The model provider refused the API key of agent Writer; ask your administrator to check it.';

  it('shows the sentence as toast, answer and card text, then asks the same question again under the same id', async () => {
    const h = harness();
    h.api.completions.mockRejectedValueOnce(keyRefused());
    await h.controller.submitNew('Write a haiku', { targetId: '1:1' });
    let chat = h.onlyChat();
    expect(h.deps.notifyError).toHaveBeenCalledWith(sentence);
    expect(chat).toMatchObject({ status: 'ready', response: sentence });
    expect(chat.messages[1]).toMatchObject({
      role: 'assistant',
      text: sentence,
      failure: { code: 'provider_key_refused', status: 502, providerStatus: 401, providerMessage: 'Incorrect API key provided.' },
    });
    const firstId = h.api.completions.mock.calls[0][3];

    h.api.completions.mockResolvedValueOnce(reply('a haiku at last'));
    expect(await h.controller.retryFailed(chat.id, 1)).toBe('sent');
    expect(h.api.completions.mock.calls[1][3]).toBe(firstId);
    expect(h.bodyOf(h.api.completions, 1).messages).toEqual([{ role: 'user', content: 'Write a haiku' }]);
    chat = h.onlyChat();
    expect(chat.messages.map((m) => m.text)).toEqual(['Write a haiku', 'a haiku at last']);
    expect(chat.messages[1].failure).toBeUndefined();
    expect(chat).toMatchObject({ status: 'ready', response: 'a haiku at last' });
  });

  it('sends a follow-up without the failure, and retries only the last failed answer of a settled chat', async () => {
    const h = harness();
    await h.controller.submitNew('first question', { targetId: '1:1' });
    const { id } = h.onlyChat();
    h.api.completions.mockRejectedValueOnce(keyRefused());
    await h.controller.submitFollowUp({ chatId: id, text: 'second question' });
    h.api.completions.mockRejectedValueOnce(keyRefused());
    await h.controller.submitFollowUp({ chatId: id, text: 'third question' });
    expect(h.bodyOf(h.api.completions, 2).messages).toEqual([
      { role: 'user', content: 'first question' },
      { role: 'assistant', content: 'agent answer' },
      { role: 'user', content: 'second question' },
      { role: 'user', content: 'third question' },
    ]);
    expect(await h.controller.retryFailed(id, 3)).toBe('ignored');
    expect(await h.controller.retryFailed(id, 1)).toBe('ignored');
    expect(h.api.completions).toHaveBeenCalledTimes(3);
  });

  it('a retry that fails again leaves one failure, not two', async () => {
    const h = harness();
    h.api.completions.mockRejectedValueOnce(keyRefused()).mockRejectedValueOnce(keyRefused());
    await h.controller.submitNew('Write a haiku', { targetId: '1:1' });
    await h.controller.retryFailed(h.onlyChat().id, 1);
    expect(h.onlyChat().messages.map((m) => m.text)).toEqual(['Write a haiku', sentence]);
  });
});

describe('resume of an interrupted reply', () => {
  function restored(h: ReturnType<typeof harness>, sentAgoMs: number, requestId: string | null = null): Chat {
    const chat: Chat = {
      id: 'history:7:t1',
      chatId: 't1',
      chatTitle: 'Writer',
      title: 'hi',
      query: 'hi',
      status: 'pending',
      model: writer,
      agentId: '1:1',
      organizationId: 1,
      pelkoAgentId: 1,
      backendConversationId: 7,
      backendGroupId: 8,
      backendContactId: 100,
      targetType: 'agent',
      unreadCount: 0,
      createdAt: h.timers.now() - sentAgoMs,
      updatedAt: h.timers.now() - sentAgoMs,
      messages: [
        { role: 'user', text: 'hi', timestamp: '', backendRequestId: requestId, backendSendTime: new Date(h.timers.now() - sentAgoMs).toISOString() },
      ],
    };
    h.store.appendChat(chat);
    return chat;
  }

  it('asks once per resume key, with a "resume" id when the message has none', async () => {
    const h = harness();
    const chat = restored(h, 60_000);
    // The second call comes while the first is still waiting for its answer.
    const [first, second] = await Promise.all([
      h.controller.resumeInterrupted(chat.id, 'key-1'),
      h.controller.resumeInterrupted(chat.id, 'key-1'),
    ]);
    expect([first, second]).toEqual(['resumed', 'skipped']);
    expect(h.api.completions).toHaveBeenCalledTimes(1);
    expect(h.api.completions.mock.calls[0][3]).toBe(stableRequestId('resume', 't1', 'key-1'));
    expect(h.onlyChat()).toMatchObject({ status: 'ready', response: 'agent answer', summary: 'agent answer', unreadCount: 1 });
  });

  it('continues past what a broken-off answer wrote: the same question, without the partial, under its own id', async () => {
    const h = harness();
    const chat = restored(h, 60_000, 'rid-1');
    h.store.updateChat(chat.id, (c) => ({
      ...c,
      messages: [...c.messages, { role: 'assistant', text: 'Half of', timestamp: '', backendRequestId: 'rid-1:interrupted', interrupted: true }],
    }));
    expect(await h.controller.resumeInterrupted(chat.id, 'k')).toBe('resumed');
    expect(h.api.completions.mock.calls[0][3]).toBe('rid-1');
    expect(h.bodyOf(h.api.completions).messages).toEqual([{ role: 'user', content: 'hi' }]);
    expect(h.onlyChat().messages.map((m) => m.text)).toEqual(['hi', 'Half of', 'agent answer']);
  });

  it('leaves replies older than 15 minutes alone', async () => {
    const h = harness();
    const chat = restored(h, 15 * 60_000 + 1, 'rid');
    expect(await h.controller.resumeInterrupted(chat.id, 'k')).toBe('skipped');
    expect(h.api.completions).not.toHaveBeenCalled();
  });

  it('writes a failure into the chat without a toast and opens a quota refusal', async () => {
    const h = harness();
    const chat = restored(h, 1000, 'rid');
    h.api.completions.mockRejectedValueOnce(
      new PelkoApiError({ status: 429, path: '/x', body: JSON.stringify({ error: { code: 'quota', message: 'No replies left.' } }) }),
    );
    await h.controller.resumeInterrupted(chat.id, 'k');
    expect(h.onlyChat().messages.at(-1)).toMatchObject({ kind: 'paywall' });
    expect(h.deps.notifyError).not.toHaveBeenCalled();
    expect(h.view.openChat).toHaveBeenCalledWith(chat.id, { expanded: true });
    expect(h.log).toHaveBeenCalledWith('[CommandInput] Failed to resume restored pending chat:', expect.any(Error));
  });
});

describe('a guest question', () => {
  it('waits for sign-in in a sign-in chat, then goes to the target chosen before', async () => {
    const h = harness({ user: null, enabled: [] });
    expect(await h.controller.submitNew('Write me a poem', { targetId: '1:1' })).toBe('sign-in');
    expect(h.onlyChat()).toMatchObject({ targetType: 'auth', status: 'ready' });
    expect(h.onlyChat().messages[1].text).toContain('No enabled agents are available yet.');
    expect(h.view.showLogin).toHaveBeenCalled();
    expect(h.api.completions).not.toHaveBeenCalled();
    expect(h.controller.replayPendingQuestion({ restoreRunning: false })).toBe(false);

    h.signIn({ id: 42, displayName: 'Ann' });
    expect(h.controller.replayPendingQuestion({ restoreRunning: true })).toBe(false);
    expect(h.controller.replayPendingQuestion({ restoreRunning: false })).toBe(true);
    await vi.waitFor(() => expect(h.onlyChat()).toMatchObject({ targetType: 'agent', response: 'agent answer' }));
    expect(h.api.completions.mock.calls[0].slice(0, 2)).toEqual([1, 1]);
    expect(h.controller.pendingQuestion()).toBeNull();
  });
});

describe('deleting a chat', () => {
  it('hides it on the service, drops its pin, and a failure there is only logged', async () => {
    const h = harness();
    await h.controller.submitNew('first question', { targetId: '1:1' });
    const { id } = h.onlyChat();
    h.controller.togglePin(id);
    expect(h.controller.getPins()).toEqual([id]);
    h.api.hideConversation.mockRejectedValueOnce(new Error('down'));
    h.controller.deleteChat(id);
    expect(h.store.getChats()).toEqual([]);
    expect(h.controller.getPins()).toEqual([]);
    expect(h.view.chatRemoved).toHaveBeenCalledWith(id);
    expect(h.api.hideConversation).toHaveBeenCalledWith(7, 8);
    await vi.waitFor(() =>
      expect(h.log).toHaveBeenCalledWith('[CommandInput] Failed to hide chat-message conversation:', expect.any(Error)),
    );
  });

  it('deleting the open sign-in chat while signed out forgets the waiting question', async () => {
    const h = harness({ user: null, enabled: [] });
    await h.controller.submitNew('Write me a poem', { targetId: 'auto' });
    h.controller.deleteChat(h.onlyChat().id);
    expect(h.controller.pendingQuestion()).toBeNull();
  });
});
