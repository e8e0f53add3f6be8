// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useRef } from 'react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { loadModules } from '../../render/onDemand';
import { createChatStore, type ChatStore } from '../chats/chatStore';
import { PSEUDO_TARGETS, type AgentEntry, type Chat } from '../chats/types';
import { STAGE_PANEL, useRoundtableStage, type RoundtableStageOptions } from './useRoundtableStage';

// The page loads it on demand; here it is there from the start.
beforeAll(() => loadModules([STAGE_PANEL]));

afterEach(cleanup);

const agents: AgentEntry[] = [
  { id: '7:11', agentId: 11, organizationId: 7, organizationName: 'Acme', name: 'Writer' },
  { id: '7:12', agentId: 12, organizationId: 7, organizationName: 'Acme', name: 'Critic' },
];

const chat = (id: string, extra: Partial<Chat> = {}): Chat => ({
  id,
  chatId: id,
  chatTitle: 'Consensus',
  title: 'Which plan',
  query: 'Which plan?',
  status: 'pending',
  model: PSEUDO_TARGETS.all,
  agentId: 'all',
  backendConversationId: null,
  backendGroupId: null,
  backendContactId: null,
  targetType: 'all',
  unreadCount: 0,
  createdAt: 1,
  updatedAt: 1,
  messages: [{ role: 'user', text: 'Which plan?', timestamp: '10:00' }],
  roundtableSelectedAgentIds: ['7:11', '7:12'],
  roundtableAwaitingStart: true,
  ...extra,
});

/** The view's memory as the engine keeps it: the open chat changes, listeners are told. */
function fakeView() {
  let openChatId: string | null = null;
  const listeners = new Set<() => void>();
  return {
    recall: () => ({ view: { openChatId } }),
    subscribeMemory(listener: () => void) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    open(id: string | null) {
      openChatId = id;
      act(() => listeners.forEach((listener) => listener()));
    },
  };
}

function harness(store: ChatStore) {
  const view = fakeView();
  const roundtable = {
    toggle: vi.fn(),
    syncAwaiting: vi.fn(),
    startRoundtable: vi.fn((id: string, mode: string) =>
      store.updateChat(id, (c) => ({ ...c, roundtableAwaitingStart: false, roundtableMode: mode as 'final' })),
    ),
  };
  const options = {
    store,
    roundtable,
    openings: view,
    openInView: vi.fn(),
    hold: vi.fn(),
    enabledAgents: agents,
    instructionOf: () => null,
    t: (key: string) => key,
    placeholder: 'Choose agents to continue',
  } satisfies Omit<RoundtableStageOptions, 'mainInput'>;
  const slot: { current: ReturnType<typeof useRoundtableStage> | null } = { current: null };
  function Bar() {
    const input = useRef<HTMLTextAreaElement>(null);
    const stage = useRoundtableStage({ ...options, mainInput: input });
    slot.current = stage;
    return (
      <div>
        <textarea ref={input} aria-label="Command" readOnly={stage.lockedPlaceholder !== null} placeholder={stage.lockedPlaceholder ?? ''} />
        {stage.panel}
      </div>
    );
  }
  render(<Bar />);
  return { view, roundtable, options, slot };
}

describe('the start panel of an awaiting Roundtable', () => {
  it('takes the Roundtable the view opens, starts it with Enter and hands it back to the view', () => {
    const store = createChatStore([chat('rt'), chat('other', { targetType: 'agent', roundtableAwaitingStart: false })]);
    const { view, roundtable, options, slot } = harness(store);
    expect(slot.current?.openChat).toBeNull();

    view.open('rt');
    expect(slot.current?.openChat?.id).toBe('rt');
    expect(options.hold).toHaveBeenLastCalledWith('rt');
    expect(screen.getByRole('button', { name: 'Continue' })).toBeTruthy();
    const box = screen.getByLabelText('Command') as HTMLTextAreaElement;
    expect(box.readOnly).toBe(true);
    expect(box.placeholder).toBe('Choose agents to continue');
    // Right in the composer reaches "Ask separately".
    fireEvent.keyDown(box, { key: 'ArrowRight' });
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Ask separately' }));

    // The view closing behind the panel changes nothing; Enter is "Continue".
    view.open(null);
    expect(slot.current?.openChat?.id).toBe('rt');
    act(() => {
      expect(slot.current?.submit('')).toBe('kept');
    });
    expect(roundtable.startRoundtable).toHaveBeenCalledWith('rt', 'final');
    expect(slot.current?.openChat).toBeNull();
    expect(options.openInView).toHaveBeenCalledWith('rt');
    expect(options.hold).toHaveBeenLastCalledWith(null);
    expect(screen.queryByRole('button', { name: 'Continue' })).toBeNull();
  });

  it.each([
    ['another chat opened in the view', (_store: ChatStore, view: ReturnType<typeof fakeView>) => view.open('other')],
    ['the Roundtable deleted', (store: ChatStore) => act(() => void store.removeChats((c) => c.id === 'rt'))],
  ])('gives the slot up on %s without opening the Roundtable', (_, change) => {
    const store = createChatStore([chat('rt'), chat('other', { targetType: 'agent', roundtableAwaitingStart: false })]);
    const { view, roundtable, options, slot } = harness(store);
    view.open('rt');
    change(store, view);
    expect(slot.current?.openChat).toBeNull();
    expect(options.openInView).not.toHaveBeenCalled();
    expect(roundtable.startRoundtable).not.toHaveBeenCalled();
    expect(options.hold).toHaveBeenLastCalledWith(null);
  });

  it('leaves a started Roundtable to the view', () => {
    const store = createChatStore([chat('rt', { roundtableAwaitingStart: false, status: 'ready' })]);
    const { view, slot } = harness(store);
    view.open('rt');
    expect(slot.current?.openChat).toBeNull();
    expect(slot.current?.submit('more')).toBe('none');
  });
});
