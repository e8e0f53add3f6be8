// The conversation engine of the command bar: the page's chat list with its
// per-account cache, and the sending controller over the real account
// service. The view fills `view` with its callbacks on every render.
import { useEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import type { AccountStore } from '../../account/accountStore';
import { currentOrganizationId, effectiveInstruction, enabledAgents, projectName } from '../../account/configurationSelectors';
import { localStorageOrNull } from '../../account/sessionRecord';
import type { SignInService } from '../../account/signInService';
import { notify } from '../../bootstrap/notify';
import { storeLanguage } from '../../i18n/languageState';
import { translate } from '../../i18n/translate';
import { config as buildConfig } from '../../config';
import { loadCachedChats } from '../chats/chatCache';
import { createChatCacheWriter, persistChatList } from '../chats/chatCacheWriter';
import { createChatStore, type ChatStore } from '../chats/chatStore';
import { formatMessageTime } from '../chats/chatText';
import { browserTimers, consoleLogger } from '../chats/effects';
import { createPinPersister } from '../chats/pins';
import { createReadMarkerRecorder } from '../chats/readMarkers';
import { loadSelectedAgents, saveSelectedAgents } from '../chats/roundtableStorage';
import type { Attachment, Chat } from '../chats/types';
import { createSendLaterScheduler, type SendLaterScheduler } from '../composer/sendLater';
import { saveDownload } from '../commands/saveDownload';
import { openCommandChat, runTypedCommand, typedCommandOf } from '../commands/typedCommands';
import { useHistoryRestore } from '../restore/useHistoryRestore';
import { createLazyRoundtable } from '../roundtable/lazyRoundtable';
import type { Roundtable } from '../roundtable/roundtableController';
import { accountServiceSystemApi } from '../system/accountSystemApi';
import { createDefaultSystemFlows } from '../system/index';
import { timeStamp } from '../system/openSystemChat';
import { createLazySystemActions } from '../system/lazySystemActions';
import type { SystemActions } from '../system/systemActions';
import { buildLegacyTicket, createLegacyTickets, legacyTicketKind, type LegacyTickets } from '../system/legacyTickets';
import { dispatchNewCommand, type SystemCommandEffects } from '../system/systemCommands';
import type { SystemFlowContext, SystemFlowRegistry } from '../system/systemFlows';
import { closeChatState, initialViewState, openChatState, type ChatViewState } from './viewState';
import { accountServiceConversationApi, browserAnswerSignals } from '../sending/browserEffects';
import { liveAnswers } from '../sending/liveAnswers';
import { createChatBridge, type SignedInUser } from '../sending/chatBridge';
import {
  createSendingController,
  type ConversationHooks,
  type ConversationView,
  type RoutingConfig,
  type SendingController,
} from '../sending/sendingController';

const memoryOnly = new Map<string, string>();
const fallbackStorage = {
  getItem: (key: string) => memoryOnly.get(key) ?? null,
  setItem: (key: string, value: string) => void memoryOnly.set(key, value),
  removeItem: (key: string) => void memoryOnly.delete(key),
};

/** What the composer and the view keep while the bar is closed: they live for the page life. */
export interface ComposerMemory {
  mainText: string;
  drafts: Record<string, string>;
  attachments: Record<string, Attachment[]>;
  searchMode: boolean;
  searchText: string;
  view: ChatViewState | null;
}

export interface ConversationEngine {
  store: ChatStore;
  controller: SendingController;
  /** "Send later": armed by the engine, so it fires while the bar is closed too. */
  sendLater: SendLaterScheduler;
  recall(): ComposerMemory;
  remember(memory: ComposerMemory): void;
  /** The view hands in its callbacks after every render, and null when it goes (the bar closed). */
  attachView(view: ConversationView | null, hooks?: ConversationHooks): void;
  /** The command bar itself went away: answers still arriving are dropped. */
  dispose(): void;
  /** A message's Edit action: the open view puts the message into the composer. */
  startEdit(chatId: string, messageIndex: number): void;
  setEditHandler(handler: ((chatId: string, messageIndex: number) => void) | null): void;
  storage: Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;
  /** A restored list replaced the chats: close the open chat, drop drafts and thread bindings. */
  resetAfterRestore(): void;
}

/** The engine with the flows the command bar wires around the view. */
export interface WiredConversationEngine extends ConversationEngine {
  /** The Roundtable: participants, the round and its consensus, the separate chats. */
  roundtable: Roundtable;
  /** The scripted product chats and what a text sent in them does. */
  systemFlows: SystemFlowRegistry;
  systemActions: SystemActions;
  systemContext(): SystemFlowContext;
  /** The view the engine talks to: the open one, else the memory kept while the bar is closed. */
  viewPort: ConversationView;
  /** Told after the view's memory changed (an opened or closed chat among others). */
  subscribeMemory(listener: () => void): () => void;
  /** A chat shown beside the view (an awaiting Roundtable) counts as open: the history restore waits. */
  holdChat(chatId: string | null): void;
  heldChat(): string | null;
  /** The legacy tickets typed phrases open, in memory only. */
  tickets: LegacyTickets;
}


function currentUserOf(signIn: SignInService): SignedInUser | null {
  const user = signIn.session.get().record?.user;
  return user ? { id: user.id, displayName: user.displayName ?? null, email: user.email ?? null } : null;
}

function createEngine(account: AccountStore, signIn: SignInService): WiredConversationEngine {
  const storage = localStorageOrNull() ?? fallbackStorage;
  const store = createChatStore();
  const api = accountServiceConversationApi();
  const currentUser = () => currentUserOf(signIn);
  const log = consoleLogger;
  const bridge = createChatBridge({ api, currentUser, now: Date.now, log });
  const userId = () => String(currentUser()?.id ?? '').trim();
  const readMarkers = createReadMarkerRecorder({ storage, userId, now: Date.now });
  let alive = true;
  let memoryValue: ComposerMemory = { mainText: '', drafts: {}, attachments: {}, searchMode: false, searchText: '', view: null };
  const memoryListeners = new Set<() => void>();
  let held: string | null = null;
  const memoryBox = {
    get: () => memoryValue,
    set(next: ComposerMemory) {
      memoryValue = next;
      for (const listener of [...memoryListeners]) listener();
    },
  };
  const omit = <T,>(record: Record<string, T>, key: string) => {
    const { [key]: _dropped, ...rest } = record;
    return rest;
  };
  // While the bar is closed the engine keeps working on what the view will show when it comes back.
  const detached: ConversationView = {
    isMounted: () => alive,
    isOpenVisible: () => false,
    openChat: (id, options) => {
      const memory = memoryBox.get();
      memoryBox.set({
        ...memory,
        searchMode: false,
        view: openChatState(memory.view ?? initialViewState, id, { reason: 'external', wide: options?.expanded }),
      });
    },
    clearComposer: (scope, parts) => {
      const key = scope ?? '__main__';
      const memory = memoryBox.get();
      memoryBox.set({
        ...memory,
        mainText: parts === 'all' && scope === null ? '' : memory.mainText,
        drafts: parts === 'all' && scope !== null ? omit(memory.drafts, key) : memory.drafts,
        attachments: omit(memory.attachments, key),
      });
    },
    focusComposer: () => {},
    showLogin: () => {},
    endEdit: () => {},
    openChatIsSystemOrNone: () => {
      const id = memoryBox.get().view?.openChatId;
      return !id || store.getChat(id)?.targetType === 'auth';
    },
    chatRemoved: (id) => {
      const memory = memoryBox.get();
      const open = memory.view?.openChatId === id;
      memoryBox.set({
        ...memory,
        drafts: omit(memory.drafts, id),
        attachments: omit(memory.attachments, id),
        view: open && memory.view ? closeChatState(memory.view) : memory.view,
      });
    },
  };
  const view = { current: detached };
  const viewPort: ConversationView = {
    isMounted: () => alive && view.current.isMounted(),
    isOpenVisible: (id) => view.current.isOpenVisible(id),
    openChat: (id, options) => view.current.openChat(id, options),
    clearComposer: (scope, parts) => view.current.clearComposer(scope, parts),
    focusComposer: () => view.current.focusComposer(),
    showLogin: () => view.current.showLogin(),
    endEdit: (id) => view.current.endEdit(id),
    openChatIsSystemOrNone: () => view.current.openChatIsSystemOrNone(),
    chatRemoved: (id) => view.current.chatRemoved(id),
  };
  let editHandler: ((chatId: string, messageIndex: number) => void) | null = null;
  const hooks: { current: ConversationHooks } = { current: {} };
  const language = () => account.get().language.interfaceLanguage;
  const signals = browserAnswerSignals(() => notify.error(translate(language(), 'Failed to play audio')));
  const settingsOrg = () => {
    const state = account.get();
    return currentOrganizationId(state.chosenOrganizationId, state.organizations, state.agents);
  };
  const controllerConfig = (): RoutingConfig => {
    const state = account.get();
    return {
      agents: state.agents,
      enabledAgents: enabledAgents(state.agents, state.agentStates, state.settingsRecords),
      organizationId: settingsOrg(),
      masterModelId: state.masterModelId,
      instructionOf: (agent) => effectiveInstruction(agent as never, state.agentStates),
      isMuted: state.muted,
      makingListenable: state.listenable,
      configLoaded: state.applied,
      lastParticipants: loadSelectedAgents(storage),
      saveParticipants: (ids) => saveSelectedAgents(storage, ids),
    };
  };
  const controller = createSendingController({
    store,
    api,
    bridge,
    currentUser,
    sessionNeedsRenewal: () => account.get().logInAgain,
    config: controllerConfig,
    view: viewPort,
    language: {
      interfaceLanguage: language,
      isDecided: () => {
        const state = account.get().language;
        return state.decided || state.explicitLanguage !== null || state.storedLanguage !== null || state.addressLanguage !== null;
      },
      adopt: (code) => storeLanguage(storage, window, code as never),
    },
    translate: (lang, key, values) => translate(lang, key, values),
    notifyError: (text) => notify.error(text),
    now: Date.now,
    random: Math.random,
    formatTime: (ms) => formatMessageTime(ms),
    chime: signals.chime,
    reader: signals.reader,
    log,
    markReadLocally: (conversationId) => readMarkers.mark(conversationId),
    live: liveAnswers,
    pins: {
      persister: createPinPersister({
        timers: browserTimers,
        log,
        putPinnedChatIds: (organizationId, keys) => api.putSettings(organizationId, { pinnedChatIds: keys }),
      }),
      context: () => ({ signedIn: !!currentUser(), settingsLoaded: account.get().applied, organizationId: settingsOrg() }),
    },
    // The view's hooks win; the engine's own hand-offs fill in the rest.
    hooks: {
      dispatchNewCommand: (text, attachments) =>
        (hooks.current.dispatchNewCommand ?? ownHooks.dispatchNewCommand)(text, attachments),
      dispatchFollowUpCommand: (chat, text) => hooks.current.dispatchFollowUpCommand?.(chat, text) ?? false,
      handleSystemFollowUp: (chat, input) => (hooks.current.handleSystemFollowUp ?? ownHooks.handleSystemFollowUp)(chat, input),
      continueRoundtable: (chatId, input) => (hooks.current.continueRoundtable ?? ownHooks.continueRoundtable)(chatId, input),
      annotationsBlock: (earlier) => hooks.current.annotationsBlock?.(earlier) ?? '',
    },
  });
  const roundtable = createLazyRoundtable({
    store,
    api,
    bridge,
    currentUser,
    config: controllerConfig,
    consensusPrompt: () => account.get().consensusPrompt,
    storage,
    view: viewPort,
    translate: (lang, key, values) => translate(lang, key, values),
    interfaceLanguage: language,
    notifyError: (text) => notify.error(text),
    now: Date.now,
    formatTime: (ms) => formatMessageTime(ms),
    newChatId: () => controller.newChatId(),
    chime: signals.chime,
    reader: signals.reader,
    log,
    markReadLocally: (conversationId) => readMarkers.mark(conversationId),
    pins: { isPinned: (id) => controller.getPins().includes(id), pinKeepingFive: (id) => controller.pinKeepingFive(id) },
    annotationsBlock: (earlier) => hooks.current.annotationsBlock?.(earlier) ?? '',
    registry: controller.requestRegistry,
    live: liveAnswers,
  });
  const systemFlows = createDefaultSystemFlows();
  const systemContext = (): SystemFlowContext => {
    const state = account.get();
    const projectId = settingsOrg();
    return {
      translate: (lang, key, values) => translate(lang, key, values),
      interfaceLanguage: language(),
      signedIn: !!currentUser(),
      projectName: projectName(projectId, state.organizations, state.agents),
      projectId,
    };
  };
  const systemActions = createLazySystemActions({
    store,
    registry: systemFlows,
    api: accountServiceSystemApi(),
    context: systemContext,
    currentUser,
    pageUrl: () => (typeof window === 'undefined' ? '' : window.location.href),
    notifyError: (text) => notify.error(text),
    notifySuccess: (text) => notify.success(text),
    clearDraft: (chatId) => viewPort.clearComposer(chatId, 'all'),
    showLogin: () => viewPort.showLogin(),
    isOpenVisible: (chatId) => viewPort.isOpenVisible(chatId),
    markReadLocally: (conversationId) => readMarkers.mark(conversationId),
    now: Date.now,
    stamp: () => timeStamp(new Date()),
    log,
  });
  // A command that reaches the sending engine (a scheduled text) opens the
  // same chat as the composer's own check.
  const commandEffects: SystemCommandEffects = {
    openFlow: (_kind, query) => {
      const command = typedCommandOf(query);
      if (command && command !== 'plugin') openCommandChat(command, query);
    },
    runPlugin: () =>
      runTypedCommand('plugin', {
        download: saveDownload,
        notifySuccess: (text) => notify.success(text),
        t: (phrase) => translate(language(), phrase),
      }),
    openTicket: (kind, text) => {
      const ticket = buildLegacyTicket(kind, text, `ticket-${controller.newChatId()}`, buildConfig.telegramChannel, (phrase) =>
        translate(language(), phrase),
      );
      viewPort.clearComposer(null, 'all');
      tickets.open(ticket);
    },
  };
  const tickets = createLegacyTickets();
  const ownHooks: Required<Pick<ConversationHooks, 'dispatchNewCommand' | 'handleSystemFollowUp' | 'continueRoundtable'>> = {
    dispatchNewCommand: (text) =>
      (typedCommandOf(text) !== null || legacyTicketKind(text) !== null) && dispatchNewCommand(text, commandEffects),
    handleSystemFollowUp: (chat, input) => systemActions.handleFollowUp(chat, input),
    continueRoundtable: (chatId, input) => void roundtable.continueRoundtable(chatId, input),
  };
  const sendLater = createSendLaterScheduler({
    storage,
    timers: browserTimers,
    now: Date.now,
    send: (message) => {
      void controller.submitNew(message.text, {
        targetId: message.targetId,
        autoOrganizationId: message.organizationId,
        participants: message.participants,
        attachments: message.attachments,
      });
    },
    log,
  });
  return {
    resetAfterRestore: () => {
      bridge.clearCaches();
      tickets.clear();
      const memory = memoryBox.get();
      memoryBox.set({ ...memory, drafts: {}, attachments: {}, view: memory.view ? closeChatState(memory.view) : null });
    },
    store,
    controller,
    storage,
    sendLater,
    tickets,
    roundtable,
    systemFlows,
    systemActions,
    systemContext,
    viewPort,
    recall: memoryBox.get,
    remember: memoryBox.set,
    holdChat(chatId) {
      if (held === chatId) return;
      held = chatId;
      for (const listener of [...memoryListeners]) listener();
    },
    heldChat: () => held,
    subscribeMemory(listener) {
      memoryListeners.add(listener);
      return () => memoryListeners.delete(listener);
    },
    attachView(next, nextHooks) {
      view.current = next ?? detached;
      if (nextHooks) hooks.current = nextHooks;
    },
    dispose() {
      alive = false;
      sendLater.disarm();
    },
    startEdit(chatId, messageIndex) {
      editHandler?.(chatId, messageIndex);
    },
    setEditHandler(handler) {
      editHandler = handler;
    },
  };
}

const isSystemChat = (chat: Chat) => chat.targetType === 'auth';

function isOpenNonSystemChat(store: ChatStore, chatId: string | null | undefined): boolean {
  const chat = chatId ? store.getChat(chatId) : undefined;
  return Boolean(chat && !isSystemChat(chat));
}

/**
 * Creates the engine once and keeps the chat list in step with the signed-in
 * account: each account sees its own cached chats; system chats stay across.
 */
export function useConversationEngine(account: AccountStore, signIn: SignInService, userId: string | null): WiredConversationEngine {
  const [engine] = useState(() => createEngine(account, signIn));
  const cacheUser = useRef('');

  useEffect(() => {
    const writer = createChatCacheWriter({ storage: engine.storage, timers: browserTimers, log: consoleLogger });
    const stop = persistChatList(
      { subscribe: engine.store.subscribe, getChats: () => engine.store.getChats().filter((chat) => !isSystemChat(chat)) },
      writer,
      () => cacheUser.current,
    );
    const flush = () => {
      if (document.visibilityState === 'hidden') writer.flush();
    };
    document.addEventListener('visibilitychange', flush);
    window.addEventListener('pagehide', writer.flush);
    return () => {
      stop();
      document.removeEventListener('visibilitychange', flush);
      window.removeEventListener('pagehide', writer.flush);
      writer.flush();
    };
  }, [engine]);

  useEffect(() => {
    const id = userId ?? '';
    if (id === cacheUser.current) return;
    cacheUser.current = id;
    const kept = engine.store.getChats().filter(isSystemChat);
    engine.store.setChats([...kept, ...loadCachedChats(engine.storage, id).filter((chat) => !isSystemChat(chat))]);
  }, [engine, userId]);

  // A scheduled message is armed once the account can send; one whose time
  // passed while the app was closed goes out now.
  useEffect(() => {
    const sync = () => {
      if (userId && account.get().applied) engine.sendLater.arm(userId);
      else engine.sendLater.disarm();
    };
    sync();
    const stop = account.subscribe(sync);
    return stop;
  }, [engine, account, userId]);
  useEffect(() => () => engine.dispose(), [engine]);

  // After sign-in the service's history replaces the cached list, and a reply
  // cut off by the last quit is asked for again.
  const state = useSyncExternalStore(account.subscribe, account.get);
  const enabled = useMemo(
    () => enabledAgents(state.agents, state.agentStates, state.settingsRecords),
    [state.agents, state.agentStates, state.settingsRecords],
  );
  const enabledIds = useMemo(() => enabled.map((agent) => agent.id), [enabled]);
  // Read as a subscription: the restore waits for the open chat to close, and must see it close.
  const openChat = useSyncExternalStore(engine.subscribeMemory, () => engine.recall().view?.openChatId ?? null);
  const heldChat = useSyncExternalStore(engine.subscribeMemory, engine.heldChat);
  const ticketOpen = useSyncExternalStore(engine.tickets.subscribe, () => engine.tickets.openTicket() !== null);
  const { restore } = useHistoryRestore({
    store: engine.store,
    storage: engine.storage,
    userId,
    agents: state.agents,
    enabledAgentIds: enabledIds,
    configurationReady: state.applied,
    nonSystemChatOpen: isOpenNonSystemChat(engine.store, openChat) || heldChat !== null,
    ticketOpen,
    resume: (chatId, key) => void engine.controller.resumeInterrupted(chatId, key),
    // The service's pin keys arrive with the settings and are resolved there.
    resolvePins: () => {},
    resetView: engine.resetAfterRestore,
    interfaceLanguage: state.language.interfaceLanguage,
  });

  // A question a guest asked goes out once the account is ready; the sign-in
  // form words its success line by whether one is waiting.
  useEffect(
    () => signIn.setPageHooks({ pendingQuestionText: () => engine.controller.pendingQuestion()?.text ?? null }),
    [engine, signIn],
  );
  // The restore replaces the list, so the question waits until it is done;
  // the restore's own notices retry it.
  const configLoaded = state.applied;
  useEffect(() => {
    if (!userId || !configLoaded) return;
    let timer: number | undefined;
    const attempt = () => {
      window.clearTimeout(timer);
      timer = window.setTimeout(() => {
        if (!restore.isBusy(userId)) engine.controller.replayPendingQuestion({ restoreRunning: restore.isRestoring() });
      }, 0);
    };
    attempt();
    const stop = restore.subscribe(attempt);
    return () => {
      stop();
      window.clearTimeout(timer);
    };
  }, [engine, restore, userId, configLoaded, openChat]);

  return engine;
}
