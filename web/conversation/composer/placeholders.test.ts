import { describe, expect, it } from 'vitest';
import type { Chat } from '../chats/types';
import { placeholderFor, placeholderRotates, type RotationState } from './placeholders';

const idle: RotationState = {
  barOpen: true,
  pageVisible: true,
  chatOpen: false,
  searchMode: false,
  text: '',
  attachments: 0,
  recording: false,
  transcribing: false,
};

describe('placeholders', () => {
  it('rotates only while the main composer is idle and in view', () => {
    expect(placeholderRotates(idle)).toBe(true);
    for (const change of [
      { barOpen: false },
      { pageVisible: false },
      { chatOpen: true },
      { searchMode: true },
      { text: 'x' },
      { attachments: 1 },
      { recording: true },
      { transcribing: true },
    ]) {
      expect(placeholderRotates({ ...idle, ...change }), JSON.stringify(change)).toBe(false);
    }
  });

  const texts = {
    default: ['Ask anything...', 'Type command...'],
    search: 'Search...',
    startTyping: 'Start typing...',
    roundtable: 'Choose agents to continue',
    utilityDone: 'Did it? Great!',
    auth: 'Log in to continue',
    feedback: 'Write your feedback...',
    edit: 'Edit message...',
  };
  const chat = (fields: Partial<Chat>) => ({ targetType: 'agent', ...fields }) as Chat;
  const base = { searchMode: false, openChat: null, editing: false, signedIn: true, rotation: 0 };

  it.each([
    ['main, first turn', {}, 'Ask anything...'],
    ['main, second turn', { rotation: 1 }, 'Type command...'],
    ['search', { searchMode: true, openChat: chat({}) }, 'Search...'],
    ['open chat', { openChat: chat({}) }, 'Start typing...'],
    ['editing', { openChat: chat({}), editing: true }, 'Edit message...'],
    ['Roundtable awaiting start', { openChat: chat({ roundtableAwaitingStart: true }) }, 'Choose agents to continue'],
    ['install chat, signed in', { openChat: chat({ targetType: 'auth', pelkoFlow: 'install' }) }, 'Did it? Great!'],
    ['install chat, signed out', { openChat: chat({ targetType: 'auth', pelkoFlow: 'install' }), signedIn: false }, 'Log in to continue'],
    ['feedback chat', { openChat: chat({ targetType: 'auth', pelkoFlow: 'feedback' }) }, 'Write your feedback...'],
    ['sign-in chat', { openChat: chat({ targetType: 'auth' }) }, 'Log in to continue'],
  ])('%s', (_name, state, expected) => {
    expect(placeholderFor({ ...base, ...state }, texts)).toBe(expected);
  });
});
