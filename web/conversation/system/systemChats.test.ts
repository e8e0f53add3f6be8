import { describe, expect, it } from 'vitest';
import { loadLanguage, translate } from '../../i18n/translate';
import { createChatStore } from '../chats/chatStore';
import type { Chat } from '../chats/types';
import { createDefaultSystemFlows, createSystemFlowRegistry } from './index';
import { openSystemChat, type SystemChatEnvironment } from './openSystemChat';
import { guestExplanation, signInChatTitle, signInFlow, SIGN_IN_FLOW } from './signInFlow';
import type { SystemFlowContext } from './systemFlows';

const context = (over: Partial<SystemFlowContext> = {}): SystemFlowContext => ({
  translate,
  interfaceLanguage: 'en',
  signedIn: false,
  projectName: null,
  ...over,
});

function env(ctx = context()): SystemChatEnvironment {
  let n = 0;
  return { now: () => 1000, newId: () => `id${++n}`, stamp: () => '09:05', context: () => ctx };
}

describe('opening a system chat', () => {
  it('creates the sign-in chat with the guest explanation as its answer', () => {
    const store = createChatStore();
    const id = openSystemChat(store, createDefaultSystemFlows(), SIGN_IN_FLOW, 'how do I deploy this', env());
    const chat = store.getChat(id!)!;
    expect(chat).toMatchObject({
      id: 'id1',
      chatId: 'id1',
      chatTitle: 'Pelko',
      title: 'how do I',
      query: 'how do I deploy this',
      status: 'ready',
      agentId: 'pelko',
      organizationName: 'Pelko',
      targetType: 'auth',
      createdAt: 1000,
    });
    expect(chat.pelkoFlow).toBeUndefined();
    expect(chat.messages.map((m) => [m.role, m.timestamp])).toEqual([
      ['user', '09:05'],
      ['assistant', '09:05'],
    ]);
    expect(chat.messages[1].text).toBe(
      'No enabled agents are available yet.\n\nI created this chat, but I cannot know which internal agent and model should answer until you sign in.\n\nPlease log in or register below, then I will load the available agents again.',
    );
  });

  it('reopens the existing sign-in chat, including a shared-message one', () => {
    const store = createChatStore();
    const registry = createDefaultSystemFlows();
    const first = openSystemChat(store, registry, SIGN_IN_FLOW, 'Log in', env());
    expect(openSystemChat(store, registry, SIGN_IN_FLOW, 'Register', env())).toBe(first);
    expect(store.getChats()).toHaveLength(1);

    const shared = createChatStore([{ ...store.getChat(first!)!, id: 'shared', pelkoFlow: 'sharedMessage' } as Chat]);
    expect(openSystemChat(shared, registry, SIGN_IN_FLOW, 'Log in', env())).toBe('shared');
  });

  it('refuses a flow nobody registered, and a flow registered twice', () => {
    const registry = createSystemFlowRegistry();
    expect(openSystemChat(createChatStore(), registry, 'invite', 'x', env())).toBeNull();
    registry.register(signInFlow);
    expect(() => registry.register(signInFlow)).toThrow();
  });
});

describe('the sign-in flow', () => {
  it('answers in the language of the question', async () => {
    await loadLanguage('ru');
    const first = guestExplanation('Как это работает?', context()).split('\n\n')[0];
    expect(first).toBe(translate('ru', 'No enabled agents are available yet.'));
    expect(first).not.toBe('No enabled agents are available yet.');
  });

  it.each([
    ['Log in', 'Pelko'],
    ['Register', 'Pelko'],
    ['  one  two three four ', 'one two three'],
  ])('titles a chat opened by %j as %j', (query, title) => {
    expect(signInChatTitle(query)).toBe(title);
  });

  it('locks the main input and refuses texts while signed out', () => {
    const chat = {} as Chat;
    expect(signInFlow.lockedComposerPlaceholder!(context())).toBe('Log in to continue');
    expect(signInFlow.answer!(chat, 'hi', context())).toEqual({
      type: 'refuse',
      notice: 'Please log in or register below to continue.',
    });
    expect(signInFlow.lockedComposerPlaceholder!(context({ signedIn: true }))).toBeNull();
    expect(signInFlow.answer!(chat, 'hi', context({ signedIn: true }))).toEqual({
      type: 'reply',
      text: 'You are already logged in. Choose a command or start a new chat.',
    });
  });

  it('shows the sign-in card', () => {
    const ctx = context();
    expect(signInFlow.card.title(ctx)).toBe('Sign in to continue');
    expect(signInFlow.card.subtitle(ctx)).toBe('Pelko can load the right agents only after authentication.');
  });
});
