import { describe, expect, it, vi } from 'vitest';
import { createChatStore } from '../chats/chatStore';
import type { Chat } from '../chats/types';
import { createDefaultSystemFlows } from './index';
import { openSystemChat, type SystemChatEnvironment } from './openSystemChat';
import { installDevice, isEmailAddress } from './productFlows';
import { createSystemActions, type SystemApi } from './systemActions';
import { dispatchNewCommand } from './systemCommands';
import type { SystemFlowContext } from './systemFlows';

const guide = { assistantText: 'guide text', subtitle: 'sub', intro: 'intro', steps: ['a', 'b', 'c', 'd'], note: 'note' };

function harness(context: Partial<SystemFlowContext> = {}) {
  const store = createChatStore();
  const registry = createDefaultSystemFlows({ guideOf: () => guide, device: () => 'ios' });
  const ctx: SystemFlowContext = {
    translate: (_l, key, values) => (values ? key.replace(/\{(\w+)\}/g, (_, k) => String(values[k])) : key),
    interfaceLanguage: 'en',
    signedIn: true,
    projectName: 'Apollo',
    projectId: 7,
    ...context,
  };
  let ids = 0;
  const env: SystemChatEnvironment = { now: () => 1, newId: () => `c${++ids}`, stamp: () => '10:00', context: () => ctx };
  const api = {
    invite: vi.fn(async () => ({})),
    feedback: vi.fn(async (): Promise<unknown> => ({})),
    storeMessage: vi.fn(async () => ({ id: 91, conversationId: 40, sendTime: '2026-12-15T10:00:00Z' })),
    markRead: vi.fn(async () => ({})),
  } satisfies SystemApi;
  const notifyError = vi.fn();
  const notifySuccess = vi.fn();
  const actions = createSystemActions({
    store,
    registry,
    api,
    context: () => ctx,
    currentUser: () => (ctx.signedIn ? { id: 5 } : null),
    pageUrl: () => 'pelko://localhost/',
    notifyError,
    notifySuccess,
    clearDraft: () => {},
    showLogin: vi.fn(),
    isOpenVisible: () => false,
    markReadLocally: () => {},
    now: () => Date.parse('2026-12-15T10:00:00Z'),
    stamp: () => '10:00',
    log: () => {},
  });
  const open = (kind: string, query: string) => openSystemChat(store, registry, kind, query, env)!;
  const send = async (chatId: string, text: string) => {
    actions.handleFollowUp(store.getChat(chatId)!, { chatId, text });
    await new Promise((resolve) => setTimeout(resolve, 0));
  };
  const texts = (chatId: string) => store.getChat(chatId)!.messages.map((m) => m.text);
  return { store, api, open, send, texts, notifyError, notifySuccess, ctx };
}

describe('typed commands open their system chats', () => {
  it('every install phrase opens the same install chat, re-opened the second time', () => {
    const h = harness();
    const opened: string[] = [];
    const effects = { openFlow: (kind: string, query: string) => opened.push(h.open(kind, query)), runPlugin: vi.fn(), openTicket: vi.fn() };
    expect(dispatchNewCommand('Install to my phone', effects)).toBe(true);
    expect(dispatchNewCommand('  install to my IPHONE home screen ', effects)).toBe(true);
    expect(new Set(opened).size).toBe(1);
    expect(h.store.getChat(opened[0])).toMatchObject({ pelkoFlow: 'install', title: 'Install to my phone', response: 'guide text' });
    expect(dispatchNewCommand('subscribe me', effects)).toBe(true);
    expect(effects.openTicket).toHaveBeenCalledWith('subscribe', 'subscribe me');
    expect(dispatchNewCommand('what is the plan', effects)).toBe(false);
  });

  it.each([
    ['Mozilla/5.0 (Linux; Android 14)', 'Linux armv8', 5, 'android'],
    ['Mozilla/5.0 (iPhone; CPU iPhone OS 17_0)', 'iPhone', 5, 'ios'],
    ['Mozilla/5.0 (Macintosh) Mobile/15E148', 'MacIntel', 5, 'ios'],
    ['Mozilla/5.0 (Macintosh)', 'MacIntel', 0, 'generic'],
  ])('device of %s', (ua, platform, touch, expected) => {
    expect(installDevice(ua, platform, touch)).toBe(expected);
  });

  it.each([
    ['ann@example.com', true],
    ['a.b+c%d@mail-1.example.co', true],
    ['ann@localhost', false],
    ['ann@example.c', false],
    ['ann example.com', false],
  ])('e-mail %s → %s', (text, expected) => {
    expect(isEmailAddress(text)).toBe(expected);
  });
});

describe('answers inside system chats', () => {
  it('the invite chat rejects an address without a final label and sends a valid one', async () => {
    const h = harness();
    const id = h.open('invite', 'invite-to-pelko');
    expect(h.texts(id)).toEqual(['invite-to-pelko', 'Invite someone to Apollo']);
    await h.send(id, 'ann@localhost');
    expect(h.api.invite).not.toHaveBeenCalled();
    expect(h.texts(id).slice(-1)).toEqual(['Enter a valid email address.']);
    await h.send(id, 'ann@example.com');
    expect(h.api.invite).toHaveBeenCalledWith(7, 'ann@example.com');
    expect(h.texts(id).slice(-2)).toEqual(['ann@example.com', 'Invitation sent to ann@example.com']);
    expect(h.notifySuccess).toHaveBeenCalledWith('Invitation sent to ann@example.com');
    expect(h.store.getChat(id)?.status).toBe('ready');
  });

  it('an invite failure keeps the message and shows the failure', async () => {
    const h = harness();
    h.api.invite.mockRejectedValueOnce(new Error('Already a member'));
    const id = h.open('invite', 'invite to pelko');
    await h.send(id, 'ann@example.com');
    expect(h.texts(id).slice(-2)).toEqual(['ann@example.com', 'Already a member']);
    expect(h.notifyError).toHaveBeenCalledWith('Already a member');
  });

  it('an invite request for a shared chat never calls the service', async () => {
    const h = harness();
    const id = h.open('sharedInvite', 'Request access');
    await h.send(id, 'ann@example.com');
    expect(h.texts(id).slice(-1)).toEqual(['Thanks. I saved the invite request for the project owner.']);
    expect(h.api.invite).not.toHaveBeenCalled();
  });

  it('feedback without a full support binding stays a feedback chat', async () => {
    const h = harness();
    h.api.feedback.mockResolvedValueOnce({ supportConversationId: 40 });
    const id = h.open('feedback', 'send-feedback');
    await h.send(id, 'The bar flickers');
    expect(h.texts(id).slice(-2)).toEqual(['The bar flickers', 'Thanks. I saved your feedback and passed it to the team.']);
    expect(h.store.getChat(id)).toMatchObject({ targetType: 'auth', pelkoFlow: 'feedback', status: 'ready' });
    expect(h.api.feedback).toHaveBeenCalledWith(expect.objectContaining({ feedback: 'The bar flickers', organizationId: 7, source: 'pelko-command' }));
  });

  it('feedback that opens a support thread turns the chat into one, and later messages go to the team', async () => {
    const h = harness();
    h.api.feedback.mockResolvedValueOnce({
      supportConversationId: 40,
      supportGroupId: 41,
      supportContactId: 42,
      supportConversationName: ' Support #40 ',
      supportMessageId: 90,
      supportMessageSendTime: '2026-12-15T09:59:00Z',
    });
    const id = h.open('feedback', 'send-feedback');
    await h.send(id, 'The bar flickers');
    const chat: Chat = h.store.getChat(id)!;
    expect(chat).toMatchObject({ targetType: 'support', agentId: 'support', title: 'Support #40', backendConversationId: 40, backendContactId: 42 });
    expect(chat.messages.at(-2)).toMatchObject({ backendMessageId: 90, backendSenderId: 42 });
    expect(chat.messages.at(-1)?.text).toMatch(/opened a support thread/);

    await h.send(id, 'Still flickers');
    expect(h.api.storeMessage).toHaveBeenCalledWith(40, expect.objectContaining({ text: 'Still flickers', senderId: 42, agentId: null }));
    expect(h.store.getChat(id)!.messages.at(-1)).toMatchObject({ role: 'user', backendMessageId: 91 });
  });

  it('refuses empty or signed-out feedback without appending', async () => {
    const h = harness({ signedIn: false });
    const id = h.open('feedback', 'send-feedback');
    await h.send(id, 'hello');
    expect(h.notifyError).toHaveBeenCalledWith('Log in to send feedback.');
    expect(h.texts(id)).toHaveLength(2);
  });
});
