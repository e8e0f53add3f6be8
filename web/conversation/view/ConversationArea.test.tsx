// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { createRef, type RefObject } from 'react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { loadModules } from '../../render/onDemand';
import { STAGE_PANEL } from '../roundtable/useRoundtableStage';
import { FAILED_ANSWER } from './FailedAnswerSlot';
import { createAccountStore, initialAccountState } from '../../account/accountStore';
import { notify } from '../../bootstrap/notify';
import type { DesktopBridge } from '../../bridge/desktopBridge';
import { initialLanguageState } from '../../i18n/languageState';
import { fillPlaceholders } from '../../i18n/translate';
import { createChatStore, type ChatStore } from '../chats/chatStore';
import { fakeTimers, memoryStorage } from '../chats/fakes.testing';
import type { Chat } from '../chats/types';
import { uploadAttachment } from '../composer/accountUploads';
import { renderMessageBody } from '../../render/renderMessageBody';
import type { ConversationApi } from '../sending/conversationApi';
import { createSendingController, type ConversationView } from '../sending/sendingController';
import { createSendLaterScheduler } from '../composer/sendLater';
import type { OpenedChatSource } from '../commands/openedChats';
import { useRoundtableStage } from '../roundtable/useRoundtableStage';
import { buildLegacyTicket, createLegacyTickets } from '../system/legacyTickets';
import { useLegacyTicketPanel } from '../system/useLegacyTicketPanel';
import { ConversationArea, type SystemChatsSlot } from './ConversationArea';
import type { ComposerMemory, ConversationEngine } from './useConversationEngine';

// The page loads these on demand; here they are there from the start.
beforeAll(() => loadModules([FAILED_ANSWER, STAGE_PANEL]));

vi.mock('../../bootstrap/notify', () => ({ notify: { error: vi.fn(), success: vi.fn() } }));
vi.mock('../../render/renderMessageBody', async (original) => {
  const actual = await original<typeof import('../../render/renderMessageBody')>();
  return { ...actual, renderMessageBody: vi.fn(actual.renderMessageBody) };
});
vi.mock('../composer/accountUploads', async (original) => ({
  ...(await original<typeof import('../composer/accountUploads')>()),
  uploadAttachment: vi.fn(async (file: File) => ({ url: `/files/${file.name}`, name: file.name, size: file.size })),
  fetchContextUsage: vi.fn(async () => null),
  fetchBillingCredits: vi.fn(async () => null),
}));

afterEach(() => {
  cleanup();
  vi.clearAllMocks();
});

const chat = (id: string, fields: Partial<Chat> = {}): Chat => ({
  id,
  chatId: id,
  chatTitle: 'Writer',
  title: `Chat ${id}`,
  query: 'hello',
  response: 'hi',
  status: 'ready',
  model: { id: '1:1', agentId: 1, organizationId: 1, name: 'Writer' },
  agentId: '1:1',
  organizationId: 1,
  backendConversationId: null,
  backendGroupId: null,
  backendContactId: null,
  targetType: 'agent',
  unreadCount: 0,
  createdAt: 1,
  updatedAt: 1,
  messages: [
    { role: 'user', text: 'hello', timestamp: '' },
    { role: 'assistant', text: 'hi', timestamp: '' },
  ],
  ...fields,
});

/** The panel beside the view, built from what the view's memory tells about opened chats. */
type SlotHook = (wiring: { store: ChatStore; openings: OpenedChatSource; inputRef: RefObject<HTMLTextAreaElement | null> }) => SystemChatsSlot;

function mount(options: { chats?: Chat[]; desktopBridge?: DesktopBridge; useSlot?: SlotHook } = {}) {
  const account = createAccountStore(initialAccountState(initialLanguageState('', null), true));
  account.update({ organizations: [{ id: 1, name: 'Team' }], chosenOrganizationId: 1, applied: true });
  const store = createChatStore(options.chats ?? []);
  let view: ConversationView | null = null;
  const controller = createSendingController({
    store,
    api: {} as ConversationApi,
    bridge: { bindThread: vi.fn(), storeMessage: vi.fn(async () => null), clearCaches: vi.fn() },
    currentUser: () => ({ id: 7 }),
    config: () => ({
      agents: [],
      enabledAgents: [],
      organizationId: 1,
      masterModelId: null,
      instructionOf: () => null,
      isMuted: true,
      makingListenable: false,
      configLoaded: true,
      lastParticipants: [],
      saveParticipants: () => {},
    }),
    view: {
      isMounted: () => true,
      isOpenVisible: (id) => view?.isOpenVisible(id) ?? false,
      openChat: (id) => view?.openChat(id),
      clearComposer: (scope, parts) => view?.clearComposer(scope, parts),
      focusComposer: () => {},
      showLogin: () => {},
      endEdit: () => {},
      openChatIsSystemOrNone: () => true,
      chatRemoved: (id) => view?.chatRemoved(id),
    },
    language: { interfaceLanguage: () => 'en', isDecided: () => true, adopt: () => {} },
    translate: (_language, key, values) => fillPlaceholders(key, values),
    notifyError: vi.fn(),
    now: Date.now,
    random: Math.random,
    formatTime: () => '',
    chime: { play: () => {} },
    reader: { readAloud: () => {} },
    log: () => {},
    markReadLocally: () => {},
  });
  const storage = memoryStorage();
  let editHandler: ((chatId: string, index: number) => void) | null = null;
  let memory: ComposerMemory = { mainText: '', drafts: {}, attachments: {}, searchMode: false, searchText: '', view: null };
  const memoryListeners = new Set<() => void>();
  const engine: ConversationEngine = {
    store,
    controller,
    storage,
    resetAfterRestore: () => {},
    sendLater: createSendLaterScheduler({ storage, timers: fakeTimers(), now: Date.now, send: vi.fn(), log: vi.fn() }),
    recall: () => memory,
    remember: (next) => {
      memory = next;
      memoryListeners.forEach((listener) => listener());
    },
    attachView: (next) => {
      view = next;
    },
    dispose: () => {},
    startEdit: (chatId, index) => editHandler?.(chatId, index),
    setEditHandler: (handler) => {
      editHandler = handler;
    },
  };
  const openings: OpenedChatSource = {
    recall: () => memory,
    subscribeMemory(listener) {
      memoryListeners.add(listener);
      return () => memoryListeners.delete(listener);
    },
  };
  const noSlot: SystemChatsSlot = { openChat: null, lockedPlaceholder: null, submit: () => 'none', panel: null };
  const useSlot: SlotHook = options.useSlot ?? (() => noSlot);
  const onCloseBar = vi.fn();
  const inputRef = createRef<HTMLTextAreaElement>();
  function Area() {
    const system = useSlot({ store, openings, inputRef });
    return (
      <ConversationArea
        engine={engine}
        account={{ store: account, controller: { setMainSelector: vi.fn(), openSettings: vi.fn(), openAgentSettings: vi.fn() } }}
        t={(phrase, values) => fillPlaceholders(phrase, values)}
        language="en"
        userId="7"
        barOpen
        focusRequest={0}
        inputRef={inputRef}
        system={system}
        onCloseBar={onCloseBar}
        desktopBridge={options.desktopBridge}
      />
    );
  }
  const element = () => <Area />;
  render(element());
  /** The bar closes (the area unmounts) and opens again. */
  const reopen = () => {
    cleanup();
    render(element());
  };
  const box = () => screen.getByLabelText('Command') as HTMLTextAreaElement;
  const escape = () => act(() => void fireEvent.keyDown(window, { key: 'Escape' }));
  return { store, controller, engine, onCloseBar, box, escape, reopen };
}

const files = (n: number) => Array.from({ length: n }, (_, i) => new File([`file ${i}`], `f${i}.pdf`, { type: 'application/pdf' }));

describe('attachments in the composer', () => {
  it('refuses a fifth file with the limit text and uploads nothing', async () => {
    mount();
    const input = screen.getByTestId('composer-file-input');
    await act(async () => void fireEvent.change(input, { target: { files: files(3) } }));
    expect(await screen.findByText('f2.pdf')).toBeTruthy();
    expect(uploadAttachment).toHaveBeenCalledTimes(3);
    expect(screen.getAllByText('6 B')).toHaveLength(3);

    await act(async () => void fireEvent.change(input, { target: { files: files(2) } }));
    expect(notify.error).toHaveBeenCalledWith('Attach up to 4 files per message.');
    expect(uploadAttachment).toHaveBeenCalledTimes(3);
    expect(screen.queryAllByRole('button', { name: /^Remove / })).toHaveLength(3);
  });

  it('removes an attachment by its button', async () => {
    mount();
    await act(async () => void fireEvent.change(screen.getByTestId('composer-file-input'), { target: { files: files(1) } }));
    fireEvent.click(await screen.findByRole('button', { name: 'Remove f0.pdf' }));
    expect(screen.queryByText('f0.pdf')).toBeNull();
  });
});

describe('pasting', () => {
  // One transparent pixel.
  const PNG = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=';
  const clipboardEvent = (files: File[], text: string) => ({
    clipboardData: { items: files.map((file) => ({ kind: 'file', getAsFile: () => file })), files, getData: () => text },
  });

  it('uploads the host clipboard screenshot when the paste carries no file and no text', async () => {
    const readClipboardImage = vi.fn(async () => ({ data_url: PNG, width: 1, height: 1 }));
    mount({ desktopBridge: { readClipboardImage } as unknown as DesktopBridge });
    await act(async () => void fireEvent.paste(screen.getByLabelText('Command'), clipboardEvent([], '')));
    await waitFor(() => expect(uploadAttachment).toHaveBeenCalledTimes(1));
    const [file, organization] = vi.mocked(uploadAttachment).mock.calls[0];
    expect(file.name).toMatch(/^clipboard-screenshot-\d{4}-\d{2}-\d{2}T\d{2}-\d{2}-\d{2}-\d{3}Z\.png$/);
    expect(file.type).toBe('image/png');
    expect(organization).toBe(1);
  });

  it('leaves a plain text paste to the box and uploads pasted files', async () => {
    const readClipboardImage = vi.fn(async () => null);
    mount({ desktopBridge: { readClipboardImage } as unknown as DesktopBridge });
    await act(async () => void fireEvent.paste(screen.getByLabelText('Command'), clipboardEvent([], 'some text')));
    expect(readClipboardImage).not.toHaveBeenCalled();
    expect(uploadAttachment).not.toHaveBeenCalled();
    const file = new File(['%PDF'], 'report.pdf', { type: 'application/pdf' });
    await act(async () => void fireEvent.paste(screen.getByLabelText('Command'), clipboardEvent([file, file], '')));
    await waitFor(() => expect(uploadAttachment).toHaveBeenCalledTimes(1));
  });
});

describe('Escape', () => {
  it('clears the main composer first, then closes the bar', () => {
    const h = mount();
    fireEvent.change(h.box(), { target: { value: 'draft text' } });
    h.escape();
    expect(h.box().value).toBe('');
    expect(h.onCloseBar).not.toHaveBeenCalled();
    h.escape();
    expect(h.onCloseBar).toHaveBeenCalledTimes(1);
  });

  it('clears search text, then leaves search mode before anything closes', () => {
    const h = mount();
    fireEvent.click(screen.getByRole('button', { name: 'Search...' }));
    expect(h.box().placeholder).toBe('Search...');
    fireEvent.change(h.box(), { target: { value: 'report' } });
    h.escape();
    expect(h.box().value).toBe('');
    h.escape();
    expect(h.box().placeholder).not.toBe('Search...');
    expect(h.onCloseBar).not.toHaveBeenCalled();
  });

  it('clears an open chat draft, then closes the chat, then the bar', async () => {
    const h = mount({ chats: [chat('a')] });
    fireEvent.click(screen.getByRole('button', { name: 'Chat a' }));
    expect(screen.getByRole('region', { name: 'Writer' })).toBeTruthy();
    fireEvent.change(h.box(), { target: { value: 'follow-up' } });
    h.escape();
    expect(h.box().value).toBe('');
    expect(screen.queryByRole('region', { name: 'Writer' })).toBeTruthy();
    h.escape();
    // The panel leaves with its exit animation.
    await waitFor(() => expect(screen.queryByRole('region', { name: 'Writer' })).toBeNull());
    expect(h.onCloseBar).not.toHaveBeenCalled();
    h.escape();
    expect(h.onCloseBar).toHaveBeenCalledTimes(1);
  });

  it('cancels an edit before anything else, bringing the earlier draft back', () => {
    const h = mount({ chats: [chat('a')] });
    fireEvent.click(screen.getByRole('button', { name: 'Chat a' }), { detail: 1 });
    fireEvent.change(h.box(), { target: { value: 'half-written' } });
    act(() => h.engine.startEdit('a', 0));
    expect(h.box().value).toBe('hello');
    expect(screen.getByText('Editing message')).toBeTruthy();
    h.escape();
    expect(screen.queryByText('Editing message')).toBeNull();
    expect(h.box().value).toBe('half-written');
    expect(screen.getByRole('region', { name: 'Writer' })).toBeTruthy();
  });

  it('closes an image preview before the chat', () => {
    const image = { url: '/files/cat.png', name: 'cat.png', size: 2048, kind: 'image' };
    const h = mount({ chats: [chat('a', { messages: [{ role: 'user', text: 'look', timestamp: '', attachments: [image] }] })] });
    fireEvent.click(screen.getByRole('button', { name: 'Chat a' }));
    fireEvent.click(screen.getByRole('button', { name: 'cat.png' }));
    expect(screen.getByRole('dialog', { name: 'cat.png' })).toBeTruthy();
    h.escape();
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(screen.getByRole('region', { name: 'Writer' })).toBeTruthy();
  });
});

describe('Escape with a Roundtable awaiting its start', () => {
  const participants = [{ id: '1:1', agentId: 1, organizationId: 1, organizationName: 'Team', name: 'Writer' }];
  const awaiting = chat('rt', {
    title: 'Which plan',
    status: 'pending',
    targetType: 'all',
    model: { id: 'all', name: 'Consensus' },
    agentId: 'all',
    roundtableAwaitingStart: true,
    roundtableSelectedAgentIds: ['1:1'],
    messages: [{ role: 'user', text: 'Which plan?', timestamp: '' }],
  });
  const useStageSlot: SlotHook = ({ store, openings, inputRef }) =>
    useRoundtableStage({
      store,
      roundtable: { toggle: vi.fn(), startRoundtable: vi.fn(), syncAwaiting: vi.fn() },
      openings,
      openInView: vi.fn(),
      hold: vi.fn(),
      enabledAgents: participants,
      instructionOf: () => null,
      t: (key) => key,
      placeholder: 'Choose agents to continue',
      mainInput: inputRef,
    });

  it('closes its start panel like an open chat, keeps it waiting in the strip, and then closes the bar', () => {
    const h = mount({ chats: [awaiting], useSlot: useStageSlot });
    fireEvent.click(screen.getByRole('button', { name: 'Which plan' }));
    expect(screen.getByRole('button', { name: 'Continue' })).toBeTruthy();
    expect(h.box().readOnly).toBe(true);

    h.escape();
    expect(screen.queryByRole('button', { name: 'Continue' })).toBeNull();
    expect(h.onCloseBar).not.toHaveBeenCalled();
    expect(h.box().readOnly).toBe(false);
    expect(h.store.getChat('rt')?.roundtableAwaitingStart).toBe(true);

    // It opens again from its card, and Escape after the panel is gone closes the bar.
    fireEvent.click(screen.getByRole('button', { name: 'Which plan' }));
    expect(screen.getByRole('button', { name: 'Continue' })).toBeTruthy();
    h.escape();
    h.escape();
    expect(h.onCloseBar).toHaveBeenCalledTimes(1);
  });
});

describe('a legacy ticket in the panel', () => {
  it('shows the ticket without attachments, closes on Escape before the bar, and gives way to a chat', async () => {
    const tickets = createLegacyTickets();
    const useTicketSlot: SlotHook = ({ openings }) => useLegacyTicketPanel({ tickets, openings, t: (key) => key });
    const h = mount({ chats: [chat('a')], useSlot: useTicketSlot });
    const xcode = buildLegacyTicket('xcodeBridge', 'install bridge app for xcode', 'ticket-1', '', (phrase) => phrase);
    act(() => tickets.open(xcode));
    expect(screen.getByText('Bridge app for Xcode')).toBeTruthy();
    expect(screen.getByText('install bridge app for xcode')).toBeTruthy();
    expect(screen.getByText('4. Restart Xcode.')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Attach files' })).toBeNull();

    h.escape();
    expect(screen.queryByText('Bridge app for Xcode')).toBeNull();
    expect(tickets.list()).toHaveLength(1);
    expect(h.onCloseBar).not.toHaveBeenCalled();
    expect(screen.getByRole('button', { name: 'Attach files' })).toBeTruthy();

    act(() => tickets.open(xcode));
    fireEvent.click(screen.getByRole('button', { name: 'Chat a' }));
    expect(screen.queryByText('Bridge app for Xcode')).toBeNull();
    await waitFor(() => expect(screen.getByRole('region', { name: 'Writer' })).toBeTruthy());
  });
});

describe('the composer placeholder in a system chat beside the view', () => {
  const systemChat = (fields: Partial<Chat>) => chat('s', { targetType: 'auth', model: { id: 'pelko', name: 'Pelko' }, agentId: 'pelko', ...fields });
  it.each([
    ['feedback', systemChat({ pelkoFlow: 'feedback' }), 'Write your feedback...'],
    ['download, signed in', systemChat({ pelkoFlow: 'download' }), 'Did it? Great!'],
    ['install, signed in', systemChat({ pelkoFlow: 'install' }), 'Did it? Great!'],
    ['invite', systemChat({ pelkoFlow: 'invite' }), 'Log in to continue'],
    ['support thread', chat('s', { targetType: 'support', agentId: 'support' }), 'Start typing...'],
  ])('%s', (_name, open, placeholder) => {
    const slot: SystemChatsSlot = { openChat: open, lockedPlaceholder: null, submit: () => 'none', panel: null };
    const h = mount({ useSlot: () => slot });
    expect(h.box().placeholder).toBe(placeholder);
  });
});

describe('the strip and the panel', () => {
  it('shows the pending indicator for an awaited answer, and the stop button ends it', async () => {
    const h = mount({ chats: [chat('a', { status: 'pending', messages: [{ role: 'user', text: 'slow question', timestamp: '' }] })] });
    fireEvent.click(screen.getByRole('button', { name: 'Chat a' }), { detail: 1 });
    expect(screen.getByText('Pelko-composer')).toBeTruthy();
    fireEvent.change(h.box(), { target: { value: 'typed meanwhile' } });
    fireEvent.click(screen.getByRole('button', { name: 'Stop generation' }));
    expect(h.store.getChat('a')?.status).toBe('ready');
    expect(h.store.getChat('a')?.messages.at(-1)?.text).toBe('Generation stopped.');
    // The card now sums the chat up with the notice.
    expect(screen.getByRole('listitem').textContent).toContain('Generation stopped.');
    expect(screen.queryByText('Pelko-composer')).toBeNull();
    expect(h.box().value).toBe('typed meanwhile');
    expect(screen.getByRole('button', { name: 'Send' })).toBeTruthy();
  });

  it('typing in an open chat redraws none of its messages', () => {
    const h = mount({ chats: [chat('a')] });
    fireEvent.click(screen.getByRole('button', { name: 'Chat a' }), { detail: 1 });
    expect(vi.mocked(renderMessageBody)).toHaveBeenCalled();
    vi.mocked(renderMessageBody).mockClear();
    for (const text of ['f', 'fo', 'fol']) fireEvent.change(h.box(), { target: { value: text } });
    expect(h.box().value).toBe('fol');
    expect(vi.mocked(renderMessageBody)).not.toHaveBeenCalled();
  });

  it('a second click on the open chat card closes the panel, a third opens it again', async () => {
    mount({ chats: [chat('a'), chat('b', { createdAt: 2 })] });
    const card = () => screen.getByRole('button', { name: 'Chat a' });
    // A pointer click (detail 1): a chat opened by keyboard is not closed by its card.
    fireEvent.click(card(), { detail: 1 });
    expect(screen.getByRole('region', { name: 'Writer' }).dataset.chatId).toBe('a');
    fireEvent.click(card(), { detail: 1 });
    await waitFor(() => expect(screen.queryByRole('region')).toBeNull());
    fireEvent.click(card(), { detail: 1 });
    expect(screen.getByRole('region').dataset.chatId).toBe('a');
  });

  it('moves between cards with the arrow keys', () => {
    mount({ chats: [chat('a', { createdAt: 2 }), chat('b', { createdAt: 1 })] });
    const first = screen.getByRole('button', { name: 'Chat a' });
    first.focus();
    fireEvent.keyDown(first, { key: 'ArrowRight' });
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Chat b' }));
  });

  it('keeps the focus on a control the user moved to while the bar settles', () => {
    vi.useFakeTimers();
    try {
      const { box } = mount({ chats: [chat('a', { createdAt: 2 })] });
      expect(document.activeElement).toBe(box());
      const card = screen.getByRole('button', { name: 'Chat a' });
      card.focus();
      // The window's own focus may arrive late, too.
      act(() => void window.dispatchEvent(new Event('focus')));
      act(() => void vi.advanceTimersByTime(1000));
      expect(document.activeElement).toBe(card);
    } finally {
      vi.useRealTimers();
    }
  });

  it('turns the unread badge into a dot after a quarter second of hover', () => {
    vi.useFakeTimers();
    try {
      mount({ chats: [chat('a', { unreadCount: 3 })] });
      const card = screen.getByRole('listitem');
      expect(card.querySelector('.pelko-unread-badge')?.textContent).toBe('3');
      fireEvent.mouseEnter(card);
      act(() => void vi.advanceTimersByTime(219));
      expect(card.querySelector('.pelko-unread-dot')).toBeNull();
      act(() => void vi.advanceTimersByTime(1));
      expect(card.querySelector('.pelko-unread-dot')).not.toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('closing the bar', () => {
  it('keeps the drafts, the attachments and the open chat for when it opens again', async () => {
    const h = mount({ chats: [chat('a')] });
    fireEvent.change(h.box(), { target: { value: 'main draft' } });
    await act(async () => void fireEvent.change(screen.getByTestId('composer-file-input'), { target: { files: files(1) } }));
    fireEvent.click(screen.getByRole('button', { name: 'Chat a' }), { detail: 1 });
    fireEvent.change(h.box(), { target: { value: 'chat draft' } });
    h.reopen();
    expect(h.box().value).toBe('chat draft');
    fireEvent.click(screen.getByRole('button', { name: 'Collapse' }));
    await waitFor(() => expect(screen.queryByRole('region')).toBeNull());
    expect(h.box().value).toBe('main draft');
    expect(screen.getByRole('button', { name: 'Remove f0.pdf' })).toBeTruthy();
  });

  it('a chat deleted while the bar is closed is gone with its draft when it opens again', () => {
    const h = mount({ chats: [chat('a')] });
    fireEvent.click(screen.getByRole('button', { name: 'Chat a' }), { detail: 1 });
    fireEvent.change(h.box(), { target: { value: 'chat draft' } });
    cleanup();
    h.controller.deleteChat('a');
    render(<div />);
    h.reopen();
    expect(screen.queryByRole('region')).toBeNull();
    expect(h.box().value).toBe('');
  });
});
