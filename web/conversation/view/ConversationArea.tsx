// The command bar's conversation surface: the open chat's panel, the composer
// and the strip of chat cards, wired to the chat store and the sending
// controller. The command bar hands in the account, the system chats and the
// host bridge.
import { X } from 'lucide-react';
import { AnimatePresence, m } from 'motion/react';
import {
  useCallback,
  useEffect,
  useMemo,
  useRef,
  useState,
  useSyncExternalStore,
  type ClipboardEvent,
  type KeyboardEvent,
  type ReactNode,
  type RefObject,
} from 'react';
import type { AccountState } from '../../account/accountStore';
import type { AgentEntry } from '../../account/agents';
import { currentOrganizationId, effectiveInstruction, enabledAgents } from '../../account/configurationSelectors';
import { notify } from '../../bootstrap/notify';
import type { DesktopBridge } from '../../bridge/desktopBridge';
import { HOST_EVENTS } from '../../bridge/protocol';
import { tableFor } from '../../i18n/translate';
import { FULLSCREEN_BODY_FLAG } from '../../render/preview/previewFullscreenFlag';
import { displayOrder, searchChats } from '../chats/chatOrder';
import { useChatList } from '../chats/useChatList';
import type { Attachment, Chat, ChatModel } from '../chats/types';
import { FOLLOW_UP_COMMANDS, runTypedCommand, typedCommandOf, normalizeCommandText } from '../commands/typedCommands';
import { saveDownload } from '../commands/saveDownload';
import {
  fetchBillingCredits,
  fetchContextUsage,
  transcribeRecording,
  uploadAttachment,
} from '../composer/accountUploads';
import { attachOrganization, clipboardImageName, dataUrlToFile, dataUrlType, distinctFiles, MAIN_DRAFT } from '../composer/attachmentRules';
import { Composer } from '../composer/Composer';
import { ContextRing } from '../composer/ContextRing';
import { escapeStep } from '../composer/escapeChain';
import { AttachmentImage } from './AttachmentImage';
import { placeholderFor, placeholderRotates, PLACEHOLDER_ROTATION_MS } from '../composer/placeholders';
import { legacyTicketKind } from '../system/legacyTickets';
import {
  agentRequestWeight,
  chatRequestCredits,
  contextLabel,
  contextModelOf,
  creditCountText,
  requestCreditsText,
  type ContextUsage,
} from '../composer/requestCredits';
import { LONGEST_DELAY_MS, nextWindowOf, windowDateText } from '../composer/sendLater';
import { TargetSelector } from '../composer/TargetSelector';
import { uploadBatch } from '../composer/uploadBatch';
import { useVoiceInput } from '../composer/useVoiceInput';
import { appendTranscription } from '../composer/voiceInput';
import { ChatStrip } from '../strip/ChatStrip';
import { usePins } from '../sending/useSending';
import { ChatPanel } from './ChatPanel';
import { PendingIndicator } from './PendingIndicator';
import type { ConversationEngine } from './useConversationEngine';
import {
  closeChatState,
  initialViewState,
  isWide,
  markSeenUnread,
  openChatState,
  toggleWideState,
  type ChatViewState,
} from './viewState';

export interface SystemChatsSlot {
  openChat: Chat | null;
  lockedPlaceholder: string | null;
  submit(text: string): 'taken' | 'kept' | 'none';
  panel: ReactNode;
  /** Escape closes this panel as it closes an open chat; a panel without it keeps Escape. */
  close?(): void;
  /** A legacy ticket fills the panel: it counts as an open chat and takes no attachments. */
  ticketOpen?: boolean;
}

interface EditInProgress {
  chatId: string;
  messageIndex: number;
  versionIndex: number;
  draftBefore: string | undefined;
  attachmentsBefore: Attachment[] | undefined;
}

export interface ConversationAreaProps {
  engine: ConversationEngine;
  account: { store: { get(): AccountState; subscribe(listener: () => void): () => void }; controller: { setMainSelector(selector: ChatModel): void; openSettings(view?: 'main'): void; openAgentSettings(agent: AgentEntry): void } };
  t: (phrase: string, values?: Record<string, unknown> | null) => string;
  language: string;
  userId: string | null;
  barOpen: boolean;
  /** Grows with every summons that should focus the composer. */
  focusRequest: number;
  inputRef: RefObject<HTMLTextAreaElement | null>;
  system: SystemChatsSlot;
  desktopBridge?: DesktopBridge;
  /** Closes the bar and hides the desktop window. */
  onCloseBar(): void;
}

const CONTEXT_POLL_MS = 30_000;
const FOCUS_RETRIES_MS = [80, 240, 520];
const pickAccount = (state: AccountState) => state;

function useAccountSnapshot(store: ConversationAreaProps['account']['store']): AccountState {
  const get = useCallback(() => pickAccount(store.get()), [store]);
  return useSyncExternalStore(store.subscribe, get, get);
}

const pageVisible = () => typeof document === 'undefined' || document.visibilityState !== 'hidden';

function putCaretAtEnd(box: HTMLTextAreaElement | null) {
  if (!box) return;
  box.focus();
  const end = box.value.length;
  try {
    box.setSelectionRange(end, end);
  } catch {
    // Some input types have no selection.
  }
}

export function ConversationArea(props: ConversationAreaProps) {
  const { engine, account, t, language, userId, barOpen, inputRef, system } = props;
  const { store, controller } = engine;
  const signedIn = userId !== null;
  const state = useAccountSnapshot(account.store);
  const allChats = useChatList(store);
  const pins = usePins(controller);

  // Drafts, attachments and the open chat outlive the bar: taken from the engine, given back on every change.
  const [memory] = useState(() => engine.recall());
  const [mainText, setMainText] = useState(memory.mainText);
  const [drafts, setDrafts] = useState<Record<string, string>>(memory.drafts);
  const [draftAttachments, setDraftAttachments] = useState<Record<string, Attachment[]>>(memory.attachments);
  const [searchMode, setSearchMode] = useState(memory.searchMode);
  const [searchText, setSearchText] = useState(memory.searchText);
  const [uploading, setUploading] = useState<string | null>(null);
  const [view, setView] = useState<ChatViewState>(memory.view ?? initialViewState);
  useEffect(() => {
    engine.remember({ mainText, drafts, attachments: draftAttachments, searchMode, searchText, view });
  }, [engine, mainText, drafts, draftAttachments, searchMode, searchText, view]);
  const [imagePreview, setImagePreview] = useState<Attachment | null>(null);
  const [editing, setEditing] = useState<EditInProgress | null>(null);
  const [ringPinned, setRingPinned] = useState(false);
  const [rotation, setRotation] = useState(0);
  const [visible, setVisible] = useState(pageVisible);
  const [contextUsage, setContextUsage] = useState<Record<number, ContextUsage>>({});
  const fileInput = useRef<HTMLInputElement>(null);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      engine.attachView(null);
    };
  }, [engine]);

  const openChat = (view.openChatId ? allChats.find((chat) => chat.id === view.openChatId) : undefined) ?? null;
  const draftKey = openChat ? openChat.id : MAIN_DRAFT;
  const attachments = draftAttachments[draftKey] ?? [];
  const boxText = searchMode ? searchText : openChat ? (drafts[openChat.id] ?? '') : mainText;
  const agents = state.agents as AgentEntry[];
  const enabled = useMemo(() => enabledAgents(state.agents, state.agentStates, state.settingsRecords), [state.agents, state.agentStates, state.settingsRecords]);
  const organizationId = currentOrganizationId(state.chosenOrganizationId, state.organizations, state.agents);
  const target = state.mainSelector;
  const systemOpen = system.openChat !== null || !!system.ticketOpen;

  // ---- the engine's view of this component ----
  const live = useRef({ view, barOpen, allChats, systemOpen });
  live.current = { view, barOpen, allChats, systemOpen };

  const focusComposer = useCallback(() => {
    window.requestAnimationFrame(() => putCaretAtEnd(inputRef.current));
  }, [inputRef]);

  const clearComposer = useCallback((scope: string | null, parts: 'all' | 'attachments') => {
    const key = scope ?? MAIN_DRAFT;
    if (parts === 'all') {
      if (scope === null) setMainText('');
      else setDrafts(({ [key]: _dropped, ...rest }) => rest);
    }
    setDraftAttachments(({ [key]: _dropped, ...rest }) => rest);
  }, []);

  const runCommand = (command: NonNullable<ReturnType<typeof typedCommandOf>>) =>
    runTypedCommand(command, {
      download: saveDownload,
      notifySuccess: (text) => notify.success(text),
      t: (phrase) => t(phrase),
    });

  const startEdit = (chatId: string, messageIndex: number) => {
    const chat = store.getChat(chatId);
    const message = chat?.messages[messageIndex];
    if (!chat || message?.role !== 'user') return;
    if (chat.shareMeta?.isReadonly) {
      notify.error(t('Shared chats are read-only'));
      return;
    }
    if (chat.targetType === 'auth') {
      notify.error(t('This message cannot be edited'));
      return;
    }
    const versionIndex = controller.beginEdit(chatId, messageIndex);
    if (versionIndex === null) return;
    setEditing({ chatId, messageIndex, versionIndex, draftBefore: drafts[chatId], attachmentsBefore: draftAttachments[chatId] });
    setView((current) => (current.openChatId === chatId ? current : openChatState(current, chatId, { reason: 'external' })));
    setSearchMode(false);
    setDrafts((current) => ({ ...current, [chatId]: message.text }));
    setDraftAttachments((current) => ({ ...current, [chatId]: [...(message.attachments ?? [])] }));
    notify.success(t('Editing message'));
    focusComposer();
  };
  const cancelEdit = () => {
    const edit = editing;
    if (!edit) return;
    setEditing(null);
    const restore = <T,>(record: Record<string, T>, value: T | undefined) => {
      const { [edit.chatId]: _dropped, ...rest } = record;
      return value === undefined ? rest : { ...rest, [edit.chatId]: value };
    };
    setDrafts((current) => restore(current, edit.draftBefore));
    setDraftAttachments((current) => restore(current, edit.attachmentsBefore));
    focusComposer();
  };
  const startEditRef = useRef(startEdit);
  useEffect(() => {
    startEditRef.current = startEdit;
  });
  useEffect(() => {
    engine.setEditHandler((chatId, index) => startEditRef.current(chatId, index));
    return () => engine.setEditHandler(null);
  }, [engine]);

  useEffect(() => {
    engine.attachView({
      isMounted: () => true,
      isOpenVisible: (id) => live.current.view.openChatId === id && live.current.barOpen && pageVisible(),
      openChat: (id, options) => {
        setView((current) => openChatState(current, id, { reason: 'external', wide: options?.expanded }));
        setSearchMode(false);
      },
      clearComposer,
      focusComposer,
      showLogin: () => {},
      endEdit: () => setEditing(null),
      openChatIsSystemOrNone: () => {
        const id = live.current.view.openChatId;
        return !id || live.current.allChats.find((chat) => chat.id === id)?.targetType === 'auth';
      },
      chatRemoved: (id) => {
        setDrafts(({ [id]: _dropped, ...rest }) => rest);
        setDraftAttachments(({ [id]: _dropped, ...rest }) => rest);
        setView((current) => (current.openChatId === id ? closeChatState(current) : current));
      },
    }, {
      dispatchFollowUpCommand: (_chat, text) => {
        const command = typedCommandOf(text);
        if (!command || !FOLLOW_UP_COMMANDS.has(command)) return false;
        runCommand(command);
        return true;
      },
    });
  });

  // A chat that disappeared (deleted, restore) closes its panel.
  useEffect(() => {
    if (view.openChatId && !allChats.some((chat) => chat.id === view.openChatId)) setView(closeChatState);
  }, [allChats, view.openChatId]);

  // A system chat takes the panel's place.
  useEffect(() => {
    if (systemOpen) setView(closeChatState);
  }, [systemOpen]);

  // ---- the strip ----
  const shownChats = useMemo(() => {
    const ordered = displayOrder(allChats, pins).filter((chat) => chat.targetType !== 'auth');
    return searchMode ? searchChats(ordered, searchText) : ordered;
  }, [allChats, pins, searchMode, searchText]);

  const openFromCard = (chatId: string, index: number, viaKeyboard: boolean) => {
    if (view.openChatId === chatId && view.openReason === 'click') {
      closePanel();
      return;
    }
    const chat = allChats.find((c) => c.id === chatId);
    if (!chat) return;
    setView((current) => openChatState(current, chatId, { reason: viaKeyboard ? 'keyboard' : 'click', cardIndex: index, fromSearch: searchMode }));
    if (searchMode) setSearchMode(false);
    if (chat.unreadCount) store.updateChat(chatId, (c) => ({ ...c, unreadCount: 0 }));
    controller.markRead(chatId);
    if (!chat.roundtableAwaitingStart && chat.targetType !== 'auth') focusComposer();
  };

  const closePanel = useCallback(() => {
    const returnToSearch = live.current.view.returnToSearch;
    setView(closeChatState);
    if (returnToSearch) {
      setSearchMode(true);
      focusComposer();
    }
  }, [focusComposer]);

  // Stable for the strip, which so skips the keys typed in the composer.
  const openFromCardRef = useRef(openFromCard);
  openFromCardRef.current = openFromCard;
  const stripActions = useMemo(
    () => ({
      t: (phrase: string) => t(phrase),
      onOpen: (chatId: string, index: number, viaKeyboard: boolean) => openFromCardRef.current(chatId, index, viaKeyboard),
      onTogglePin: (id: string) => controller.togglePin(id),
      onDelete: (id: string) => controller.deleteChat(id),
      onSeen: (id: string) => setView((current) => markSeenUnread(current, id)),
      onMovePin: (dragged: string, targetId: string) => controller.movePin(dragged, targetId),
    }),
    [t, controller],
  );

  // ---- text and sending ----
  const setBoxText = (value: string) => {
    if (searchMode) setSearchText(value);
    else if (openChat) setDrafts((current) => ({ ...current, [openChat.id]: value }));
    else {
      setMainText(value);
      if (view.selectedCard !== null) setView((current) => ({ ...current, selectedCard: null }));
    }
  };

  const locked = system.lockedPlaceholder !== null || !!openChat?.roundtableAwaitingStart || !!openChat?.shareMeta?.isReadonly;
  const openPending = !!openChat && openChat.status === 'pending' && openChat.targetType !== 'auth' && !openChat.roundtableAwaitingStart;

  const send = () => {
    if (openPending && openChat) {
      controller.stopGeneration(openChat.id);
      return;
    }
    if (uploading || searchMode) return;
    const text = boxText;
    // Typed product commands come first, for guests too.
    const command = !openChat && !systemOpen ? typedCommandOf(text) : null;
    if (command) {
      runCommand(command);
      setMainText('');
      return;
    }
    // Ticket phrases open their ticket through the engine, for guests too.
    if (!openChat && !systemOpen && legacyTicketKind(text)) {
      void controller.submitNew(text, { targetId: target.id, attachments });
      return;
    }
    if (systemOpen || !signedIn) {
      const guestQuestion = !systemOpen && !signedIn && text.trim() !== '';
      const handled = system.submit(text);
      if (guestQuestion && handled === 'taken') {
        // A guest has no agents to choose from: the signed-out default gives way
        // to Auto at sign-in, as the selector itself does.
        const targetId = target.id === 'all' ? 'auto' : target.id;
        controller.holdPendingQuestion({ text: text.trim(), attachments, targetId, autoOrganizationId: undefined, participants: null });
      }
      if (handled === 'taken') setMainText('');
      if (handled !== 'none') return;
    }
    if (openChat) {
      if (openChat.roundtableAwaitingStart) return;
      const edit = editing && editing.chatId === openChat.id ? { messageIndex: editing.messageIndex, versionIndex: editing.versionIndex } : null;
      void controller.submitFollowUp({ chatId: openChat.id, text, attachments, edit });
      return;
    }
    if (!text.trim() && attachments.length === 0) return;
    void controller.submitNew(text, { targetId: target.id, attachments });
  };

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key !== 'Enter' || event.shiftKey || event.nativeEvent.isComposing) return;
    event.preventDefault();
    send();
  };

  // ---- attachments ----
  const attachFiles = async (files: File[]) => {
    const key = draftKey;
    const organization = attachOrganization({
      openChat,
      target,
      selectedOrganizationId: state.chosenOrganizationId,
      currentProjectId: organizationId,
      firstParticipant: null,
    });
    const uploaded = await uploadBatch(files, attachments.length, organization, {
      upload: uploadAttachment,
      setUploading,
      notifyError: (text) => notify.error(text),
      log: (line, error) => console.warn(line, error),
      t: (phrase, values) => t(phrase, values),
    });
    if (uploaded.length) setDraftAttachments((current) => ({ ...current, [key]: [...(current[key] ?? []), ...uploaded] }));
  };

  const onPaste = async (event: ClipboardEvent<HTMLTextAreaElement>) => {
    if (searchMode || locked || system.ticketOpen) return;
    const data = event.clipboardData;
    const fromItems = Array.from(data?.items ?? [])
      .filter((item) => item.kind === 'file')
      .map((item) => item.getAsFile())
      .filter((file): file is File => !!file);
    let files = distinctFiles([...fromItems, ...Array.from(data?.files ?? [])]);
    const hasText = !!data?.getData('text/plain');
    if (files.length === 0 && !hasText) {
      // Nothing in the event: the browser's clipboard, then the host's screenshot.
      event.preventDefault();
      files = await clipboardImages();
      if (files.length === 0 && !hasText) return;
      void attachFiles(files);
      return;
    }
    if (files.length === 0) return;
    event.preventDefault();
    void attachFiles(files);
  };

  const clipboardImages = async (): Promise<File[]> => {
    const now = new Date();
    try {
      const items = (await navigator.clipboard?.read?.()) ?? [];
      const files: File[] = [];
      for (const item of items) {
        const type = item.types.find((kind) => kind.startsWith('image/'));
        if (type) files.push(new File([await item.getType(type)], clipboardImageName(type, now), { type }));
      }
      if (files.length) return files;
    } catch (error) {
      console.warn('[CommandInput] Async clipboard image read failed:', error);
    }
    if (!props.desktopBridge) return [];
    try {
      const payload = (await props.desktopBridge.readClipboardImage()) as { data_url?: string; dataUrl?: string } | null;
      const dataUrl = payload?.dataUrl ?? payload?.data_url ?? '';
      if (!dataUrl.startsWith('data:image/')) return [];
      return [dataUrlToFile(dataUrl, clipboardImageName(dataUrlType(dataUrl), now))];
    } catch (error) {
      console.warn('[CommandInput] Desktop clipboard image read failed:', error);
      return [];
    }
  };

  // ---- voice ----
  const voice = useVoiceInput({
    signedIn,
    t: (phrase) => t(phrase),
    notifyError: (text) => notify.error(text),
    transcribe: transcribeRecording,
    storage: engine.storage,
    onText: (text) => {
      const chatId = live.current.view.openChatId;
      if (chatId) setDrafts((current) => ({ ...current, [chatId]: appendTranscription(current[chatId] ?? '', text) }));
      else setMainText((current) => appendTranscription(current, text));
    },
  });

  // ---- send later ----
  const scheduler = engine.sendLater;
  const scheduled = useSyncExternalStore(scheduler.subscribe, scheduler.scheduled, scheduler.scheduled);

  const windowText = (value: string | number | null | undefined) => windowDateText(value, t('unknown'), language);
  const knownWindow = nextWindowOf(state.billingCredits);
  const sendLaterTitle = scheduled
    ? t('Message scheduled for {date}. It will be sent automatically, even after a restart.', { date: windowText(scheduled.at) })
    : knownWindow.kind !== 'none'
      ? t('Send later. Next window {date}', { date: windowText(knownWindow.raw) })
      : t('Send later');

  const scheduleSend = async () => {
    const text = mainText.trim();
    const files = draftAttachments[MAIN_DRAFT] ?? [];
    if (!text && files.length === 0) {
      notify.error(t('Type a message to schedule.'));
      return;
    }
    let record: unknown = account.store.get().billingCredits;
    try {
      record = await fetchBillingCredits();
    } catch (error) {
      console.warn('[CommandInput] Failed to refresh credits before scheduling:', error);
    }
    const next = nextWindowOf(record);
    if (next.kind === 'none') {
      notify.success(t('Credits are available now. Send the message normally.'));
      return;
    }
    if (next.kind === 'invalid' || next.at - Date.now() > LONGEST_DELAY_MS || !userId) {
      notify.error(t('No delayed window is available yet.'));
      return;
    }
    scheduler.schedule(userId, {
      at: next.at,
      text,
      attachments: files,
      targetId: target.id,
      organizationId: state.chosenOrganizationId ?? organizationId,
      participants: null,
    });
    clearComposer(null, 'all');
    notify.success(t('Message scheduled for {date}. It will be sent automatically, even after a restart.', { date: windowText(next.at) }));
  };

  // ---- context ring and credits ----
  const weightContext = useMemo(
    () => ({ catalog: state.catalog, skills: state.skills, instructionOf: (agent: AgentEntry) => effectiveInstruction(agent as never, state.agentStates) }),
    [state.catalog, state.skills, state.agentStates],
  );
  const creditsWord = (count: number) => creditCountText(count, language, (phrase) => t(phrase));
  const boundChat = signedIn && openChat && openChat.backendConversationId != null && openChat.targetType !== 'auth' ? openChat : null;
  const usage = boundChat ? (contextUsage[boundChat.backendConversationId!] ?? null) : null;
  const creditsNumber = boundChat ? chatRequestCredits(boundChat, { ...weightContext, agents, masterModelId: state.masterModelId }) : null;
  const ringLabel = contextLabel(usage, requestCreditsText(creditsNumber, language, (phrase) => t(phrase)), (phrase, values) => t(phrase, values));

  const conversationId = boundChat?.backendConversationId ?? null;
  const contextModel = boundChat ? contextModelOf(boundChat) : '';
  const pollContext = !!boundChat && visible && (ringPinned || boundChat.status === 'pending');
  const loadUsage = useCallback(() => {
    if (conversationId == null) return;
    fetchContextUsage(conversationId, contextModel).then(
      (record) => {
        if (mounted.current && record && typeof record === 'object') setContextUsage((current) => ({ ...current, [conversationId]: record as ContextUsage }));
      },
      (error) => console.warn('[CommandInput] Failed to load context usage:', error),
    );
  }, [conversationId, contextModel]);
  useEffect(() => {
    loadUsage();
  }, [loadUsage, boundChat?.messages.length, boundChat?.status]);
  useEffect(() => {
    if (!pollContext) return;
    const timer = window.setInterval(loadUsage, CONTEXT_POLL_MS);
    return () => window.clearInterval(timer);
  }, [pollContext, loadUsage]);

  // ---- placeholder, visibility, focus ----
  useEffect(() => {
    const onVisibility = () => setVisible(pageVisible());
    document.addEventListener('visibilitychange', onVisibility);
    return () => document.removeEventListener('visibilitychange', onVisibility);
  }, []);
  const rotates = placeholderRotates({
    barOpen,
    pageVisible: visible,
    chatOpen: !!openChat || systemOpen,
    searchMode,
    text: boxText,
    attachments: attachments.length,
    recording: voice.recording,
    transcribing: voice.transcribing,
  });
  useEffect(() => {
    if (!rotates) return;
    const timer = window.setInterval(() => setRotation((n) => n + 1), PLACEHOLDER_ROTATION_MS);
    return () => window.clearInterval(timer);
  }, [rotates]);
  const placeholder =
    system.lockedPlaceholder ??
    placeholderFor(
      { searchMode, openChat: openChat ?? system.openChat, editing: !!editing && editing.chatId === openChat?.id, signedIn, rotation },
      tableFor(language).commandInput.placeholders,
    );

  const idleMain = barOpen && !openChat && !systemOpen && !state.settings.open;
  useEffect(() => {
    if (!idleMain) return;
    const focus = () => putCaretAtEnd(inputRef.current);
    focus();
    // Later tries make up for a window that takes focus late; they leave a
    // control of the bar the user has moved to (the target selector, say).
    const refocus = () => {
      const active = document.activeElement;
      if (!active || active === document.body || active === inputRef.current) focus();
    };
    const timers = FOCUS_RETRIES_MS.map((ms) => window.setTimeout(refocus, ms));
    const onVisible = () => {
      if (pageVisible()) refocus();
    };
    window.addEventListener('focus', refocus);
    document.addEventListener('visibilitychange', onVisible);
    return () => {
      timers.forEach((timer) => window.clearTimeout(timer));
      window.removeEventListener('focus', refocus);
      document.removeEventListener('visibilitychange', onVisible);
    };
  }, [idleMain, inputRef]);
  useEffect(() => {
    if (props.focusRequest > 0) putCaretAtEnd(inputRef.current);
  }, [props.focusRequest, inputRef]);

  // A summons may carry a text to put in the main composer, and send it.
  const autoSend = useRef<number | null>(null);
  const sendRef = useRef(send);
  sendRef.current = send;
  useEffect(() => {
    const onSummons = (event: Event) => {
      const detail = (event as CustomEvent<{ text?: unknown; autoSend?: unknown } | null>).detail;
      setSearchMode(false);
      if (typeof detail?.text !== 'string' || !detail.text) return;
      setView(closeChatState);
      setMainText(detail.text);
      if (autoSend.current !== null) window.clearTimeout(autoSend.current);
      autoSend.current = null;
      if (detail.autoSend) {
        autoSend.current = window.setTimeout(() => {
          autoSend.current = null;
          if (live.current.barOpen) sendRef.current();
        }, 150 + 260);
      }
    };
    window.addEventListener(HOST_EVENTS.openCommandBar, onSummons);
    return () => {
      window.removeEventListener(HOST_EVENTS.openCommandBar, onSummons);
      if (autoSend.current !== null) window.clearTimeout(autoSend.current);
    };
  }, []);

  // ---- Escape ----
  const escapeRef = useRef<() => void>(() => {});
  escapeRef.current = () => {
    const step = escapeStep({
      imagePreviewOpen: imagePreview !== null,
      settingsOpen: account.store.get().settings.open,
      htmlPreviewFullscreen: document.body.dataset[FULLSCREEN_BODY_FLAG] === '1',
      recording: voice.recording,
      ringPinned,
      editing: editing !== null,
      searchMode,
      chatOpen: !!openChat || systemOpen,
      mainHasContent: (searchMode ? searchText : mainText) !== '' || (draftAttachments[MAIN_DRAFT]?.length ?? 0) > 0,
      chatDraftHasContent: !!openChat && ((drafts[openChat.id] ?? '') !== '' || (draftAttachments[openChat.id]?.length ?? 0) > 0),
      chatKeptOpen: systemOpen && !system.close,
    });
    switch (step) {
      case 'close-image-preview':
        setImagePreview(null);
        break;
      case 'cancel-recording':
        voice.cancel();
        break;
      case 'unpin-ring':
        setRingPinned(false);
        break;
      case 'cancel-edit':
        cancelEdit();
        break;
      case 'clear-main':
        if (searchMode) setSearchText('');
        else {
          clearComposer(null, 'all');
          const defaultTarget = signedIn ? 'auto' : 'all';
          if (target.id !== defaultTarget) {
            const next = enabled.length || signedIn ? { id: defaultTarget, name: defaultTarget === 'auto' ? 'Auto' : 'Consensus' } : null;
            if (next) account.controller.setMainSelector(next as ChatModel);
          }
        }
        break;
      case 'clear-chat-draft':
        if (openChat) clearComposer(openChat.id, 'all');
        break;
      case 'close-chat':
        if (systemOpen && system.close) system.close();
        else closePanel();
        break;
      case 'toggle-search':
        // Search mode is left by Escape; with nothing else to undo Escape closes the bar.
        if (searchMode) {
          setSearchMode(false);
          setSearchText('');
        } else props.onCloseBar();
        break;
      default:
        break;
    }
  };
  useEffect(() => {
    if (!barOpen) return;
    const onKeyDown = (event: globalThis.KeyboardEvent) => {
      if (event.key !== 'Escape' || event.defaultPrevented) return;
      if (account.store.get().settings.open) return;
      event.preventDefault();
      escapeRef.current();
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, [barOpen, account]);

  // ---- drawing ----
  const hasContent = boxText.trim() !== '' || attachments.length > 0;
  const usable = !locked && !searchMode;
  const sendButton: 'stop' | 'mic' | 'send' = openPending ? 'stop' : usable && !hasContent && !voice.recording && !voice.transcribing ? 'mic' : voice.recording || voice.transcribing ? 'mic' : 'send';
  const inviteSuggestion = !openChat && !searchMode && normalizeCommandText(mainText) === 'invite to pelko';

  // What the open chat's message list is given stays the same while the user
  // types, so its rows are not redrawn per key.
  const pending = useCallback((readingFiles: boolean) => <PendingIndicator readingFiles={readingFiles} t={(phrase) => t(phrase)} />, [t]);
  const openChatId = openChat?.id ?? null;
  const showVersion = useCallback(
    (group: string, index: number) => {
      if (openChatId) controller.showVersion(openChatId, group, index);
    },
    [controller, openChatId],
  );
  const toggleRouting = useCallback(() => {
    if (openChatId) controller.toggleRoutingDetails(openChatId);
  }, [controller, openChatId]);

  return (
    <m.div
      className="pelko-conversation pointer-events-none flex max-h-full w-full flex-col items-center"
      initial={{ opacity: 0, scale: 0.992, y: 18 }}
      animate={{ opacity: 1, scale: 1, y: 0 }}
      transition={{ duration: 0.32, ease: [0.22, 1, 0.36, 1] }}
    >
      <AnimatePresence>
        {openChat && !systemOpen && (
          <ChatPanel
            key={openChat.id}
            chat={openChat}
            wide={isWide(view, openChat.id)}
            searchQuery={searchMode ? searchText : ''}
            language={language}
            agents={agents}
            providerIcons={state.providerIcons}
            t={t}
            renderPending={pending}
            onToggleWide={() => setView((current) => toggleWideState(current, openChat.id))}
            onCollapse={closePanel}
            onDelete={() => controller.deleteChat(openChat.id)}
            onOpenAgentSettings={(agent) => account.controller.openAgentSettings(agent)}
            onPreviewImage={setImagePreview}
            onShowVersion={showVersion}
            onToggleRouting={toggleRouting}
            focusComposer={focusComposer}
          />
        )}
      </AnimatePresence>
      {systemOpen && (
        <section className="pelko-chat-panel pointer-events-auto mb-3 max-h-[min(60vh,600px)] w-[min(720px,92vw)] overflow-y-auto rounded-3xl border border-zinc-700/70 bg-zinc-900/95 px-4 pb-3 text-zinc-100 shadow-2xl">
          {system.panel}
        </section>
      )}
      <Composer
        inputRef={inputRef}
        fileInputRef={fileInput}
        value={boxText}
        placeholder={placeholder}
        readOnly={locked}
        attachments={searchMode ? [] : attachments}
        uploadingLabel={uploading}
        canAttach={!searchMode && !locked && !system.ticketOpen}
        searchMode={searchMode}
        sendButton={sendButton}
        sendDisabled={!!uploading || locked || !hasContent}
        voice={voice}
        showSeparateMic={(voice.recording || voice.transcribing) && boxText !== ''}
        sendLater={
          signedIn && !openChat && !searchMode && !systemOpen
            ? { shown: true, disabled: !!uploading, title: sendLaterTitle }
            : null
        }
        targetSelector={
          !openChat && !systemOpen ? (
            <TargetSelector
              current={target}
              enabledAgents={enabled as AgentEntry[]}
              providerIcons={state.providerIcons}
              signedIn={signedIn}
              t={(phrase) => t(phrase)}
              creditsOf={(agent) => creditsWord(agentRequestWeight(agent, weightContext))}
              onChoose={(entry) => account.controller.setMainSelector(entry)}
              onManage={() => account.controller.openSettings('main')}
            />
          ) : null
        }
        contextRing={boundChat ? <ContextRing record={usage} label={ringLabel} pinned={ringPinned} onPinnedChange={setRingPinned} /> : null}
        banner={
          editing && editing.chatId === openChat?.id ? (
            <div className="flex items-center justify-between gap-2 px-1 text-[12px] text-zinc-300" role="status">
              <span>{t('Editing message')}</span>
              <button
                type="button"
                onClick={cancelEdit}
                className="rounded-md px-1.5 py-0.5 text-zinc-400 hover:bg-zinc-800 hover:text-white focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-blue-400"
              >
                {t('Cancel editing')}
              </button>
            </div>
          ) : inviteSuggestion ? (
            <button
              type="button"
              onClick={() => {
                setMainText('');
                runCommand('invite');
              }}
              className="self-start rounded-full border border-zinc-700 px-2.5 py-0.5 text-[12px] text-zinc-300 hover:bg-zinc-800 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-blue-400"
            >
              invite-to-pelko <span className="ml-1 rounded bg-zinc-700 px-1 text-[10px]">invite</span>
            </button>
          ) : null
        }
        t={(phrase, values) => t(phrase, values)}
        onChange={setBoxText}
        onKeyDown={onKeyDown}
        onPaste={(event) => void onPaste(event)}
        onFiles={(files) => void attachFiles(files)}
        onRemoveAttachment={(url) =>
          setDraftAttachments((current) => ({ ...current, [draftKey]: (current[draftKey] ?? []).filter((a) => a.url !== url) }))
        }
        onSend={send}
        onMicPress={() => void voice.prime()}
        onMicClick={() => {
          if (searchMode || locked) return;
          voice.toggle();
        }}
        onSendLater={() => void scheduleSend()}
        onToggleSearch={() => {
          setSearchMode((on) => !on);
          setSearchText('');
          focusComposer();
        }}
      />
      <div className="mt-4 w-full">
        <ChatStrip
          chats={shownChats}
          openChatId={view.openChatId}
          selectedIndex={view.selectedCard}
          pins={pins}
          seenUnread={view.seenUnread}
          searchQuery={searchMode ? searchText : ''}
          {...stripActions}
        />
      </div>
      {imagePreview && (
        <div
          role="dialog"
          aria-modal="true"
          aria-label={imagePreview.name || t('Image')}
          className="pointer-events-auto fixed inset-0 z-50 flex items-center justify-center bg-black/80 p-8"
          onClick={() => setImagePreview(null)}
        >
          <AttachmentImage url={imagePreview.url} alt={imagePreview.name || ''} className="max-h-full max-w-full rounded-lg object-contain" onClick={(event) => event.stopPropagation()} />
          <button
            type="button"
            autoFocus
            aria-label={t('Close image preview')}
            onClick={() => setImagePreview(null)}
            className="absolute top-4 right-4 rounded-full bg-zinc-900/90 p-2 text-zinc-200 hover:text-white focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-blue-400"
          >
            <X size={18} aria-hidden />
          </button>
        </div>
      )}
    </m.div>
  );
}
