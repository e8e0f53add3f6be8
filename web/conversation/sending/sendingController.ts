// The conversation engine's entry points: a new chat, a follow-up (or edit), the
// resume of an interrupted reply, stop, and what happens when an answer lands.
// Every outside effect comes in through `SendingDeps`.
import { detectLanguage } from '../../i18n/detectLanguage';
import { attachmentSignature, usableAttachments } from '../chats/attachments';
import type { ChatChange, ChatStore } from '../chats/chatStore';
import { touch } from '../chats/chatStore';
import { cardTitle, displayText } from '../chats/chatText';
import type { Logger } from '../chats/effects';
import {
  applyVersion,
  beginEditSend,
  nextEditVersionIndex,
  settleEditReply,
} from '../chats/editVersions';
import { movePin, pinEvictingOldest, pinsFromServer, togglePin, type PinPersister } from '../chats/pins';
import { stableRequestId } from '../chats/stableRequestId';
import {
  PSEUDO_TARGETS,
  type AgentEntry,
  type Attachment,
  type Chat,
  type ChatMessage,
  type SelectionInfo,
} from '../chats/types';
import {
  agentFromRouting,
  autoDefaultAgent,
  chooseAgentLocally,
  CHOOSING_TEXT,
  routingDetails,
  type InstructionOf,
} from './autoRouting';
import type { AnswerChime, AnswerReader } from './answerSignals';
import { adoptStored, userIdText, type ChatBridge, type SignedInUser } from './chatBridge';
import {
  completionBody,
  contentOf,
  conversationContent,
  readCompletion,
  type CompletionAnswer,
  type CompletionMessage,
} from './completion';
import type { ConversationApi } from './conversationApi';
import { createDuplicateGuard, followUpKey, newChatKey, type DuplicateGuard } from './duplicateGuard';
import { EMPTY_ANSWER, FALLBACK_FOLLOW_UP, FALLBACK_NEW_CHAT, FALLBACK_RESUME, failureAnswer } from './failures';
import { createRequestRegistry, isCancellation, type ChatRequestRegistry } from './requestRegistry';

export const RESUME_WINDOW_MS = 15 * 60 * 1000;
export const STOPPED_TEXT = 'Generation stopped.';
export const MARK_READ_FAILED = '[CommandInput] Failed to mark chat-message conversation read:';

/** The configuration the engine routes with, as last loaded. */
export interface RoutingConfig {
  agents: readonly AgentEntry[];
  /** Available agents, in agent order. */
  enabledAgents: readonly AgentEntry[];
  /** The selected organization (else the current project). */
  organizationId: number | null;
  masterModelId: string | null;
  instructionOf: InstructionOf;
  isMuted: boolean;
  makingListenable: boolean;
  configLoaded: boolean;
  /** The Roundtable participants chosen last (agent entry ids). */
  lastParticipants: readonly string[];
  saveParticipants(ids: string[]): void;
}

/** What the engine asks of the command bar's view. */
export interface ConversationView {
  isMounted(): boolean;
  /** The chat is open and visible, not merely previewed. */
  isOpenVisible(chatId: string): boolean;
  openChat(chatId: string, options?: { expanded?: boolean }): void;
  /** Empties a composer: `null` is the main composer, else the chat's draft. */
  clearComposer(scope: string | null, parts: 'all' | 'attachments'): void;
  focusComposer(): void;
  showLogin(): void;
  endEdit(chatId: string): void;
  /** No chat is open, or the open one is a system chat. */
  openChatIsSystemOrNone(): boolean;
  /** The chat is gone: drop its draft, feedback form and edit; close it if open. */
  chatRemoved(chatId: string): void;
}

export interface LanguageControl {
  interfaceLanguage(): string;
  /** A language has been chosen, given at start or remembered. */
  isDecided(): boolean;
  /** Switches the interface to the detected language and remembers it. */
  adopt(language: string): void;
}

/** Hand-offs to the flows owned elsewhere (typed commands, system chats, Roundtable, annotations). */
export interface ConversationHooks {
  dispatchNewCommand?(text: string, attachments: Attachment[]): boolean;
  dispatchFollowUpCommand?(chat: Chat, text: string): boolean;
  handleSystemFollowUp?(chat: Chat, input: FollowUpInput): void;
  continueRoundtable?(chatId: string, input: FollowUpInput & { requestId: string; messages: CompletionMessage[] }): void;
  annotationsBlock?(earlier: readonly ChatMessage[]): string;
  guestAnswer?(language: string): string;
}

export interface SendingDeps {
  store: ChatStore;
  api: ConversationApi;
  bridge: ChatBridge;
  currentUser(): SignedInUser | null;
  /** The session must be renewed before anything can be sent. */
  sessionNeedsRenewal?(): boolean;
  config(): RoutingConfig;
  view: ConversationView;
  language: LanguageControl;
  translate(language: string, key: string, values?: Record<string, unknown>): string;
  notifyError(text: string): void;
  now(): number;
  random(): number;
  formatTime(epochMs: number): string;
  chime: AnswerChime;
  reader: AnswerReader;
  log: Logger;
  /** Records the local read marker of a conversation. */
  markReadLocally(conversationId: number): void;
  pins?: { persister: PinPersister; context(): { signedIn: boolean; settingsLoaded: boolean; organizationId: number | null } };
  hooks?: ConversationHooks;
  registry?: ChatRequestRegistry;
  guard?: DuplicateGuard;
}

export interface NewChatOptions {
  targetId?: string | null;
  /** Passed on purpose, even as null, it wins over the selected organization. */
  autoOrganizationId?: number | null;
  participants?: readonly string[] | null;
  attachments?: readonly Attachment[] | null;
}

export interface FollowUpInput {
  chatId: string;
  text: string;
  attachments?: readonly Attachment[] | null;
  edit?: { messageIndex: number; versionIndex: number } | null;
}

export interface PendingQuestion {
  text: string;
  attachments: Attachment[];
  targetId: string;
  autoOrganizationId: number | null | undefined;
  participants: string[] | null;
}

export type SubmitOutcome =
  | 'ignored'
  | 'duplicate'
  | 'command'
  | 'sign-in'
  | 'refused'
  | 'system'
  | 'sent';

type ReadFailureLine =
  | '[CommandInput] Failed to keep new Auto chat read:'
  | '[CommandInput] Failed to keep new agent chat read:'
  | '[CommandInput] Failed to keep resumed restored chat read:';

export function createSendingController(deps: SendingDeps) {
  const registry = deps.registry ?? createRequestRegistry();
  const guard = deps.guard ?? createDuplicateGuard(deps.now);
  const usedResumeKeys = new Set<string>();
  let pendingQuestion: PendingQuestion | null = null;
  let pins: string[] = [];
  const pinListeners = new Set<() => void>();

  const t = (language: string, key: string, values?: Record<string, unknown>) => deps.translate(language, key, values);
  const signedIn = () => !!deps.currentUser() && !deps.sessionNeedsRenewal?.();
  const userId = () => userIdText(deps.currentUser());
  const update = (chatId: string, change: ChatChange) => deps.store.updateChat(chatId, change);
  const stamp = () => deps.formatTime(deps.now());
  const isEnabled = (agent: AgentEntry) => deps.config().enabledAgents.some((a) => a.id === agent.id);

  function newChatId(): string {
    let id = '0';
    for (let attempt = 0; attempt < 20; attempt += 1) {
      const fraction = deps.random().toString(36);
      id = fraction.slice(7) || fraction.slice(2) || '0';
      if (!deps.store.getChat(id)) return id;
    }
    // A random source that keeps repeating itself still must not merge two chats.
    let suffix = 1;
    while (deps.store.getChat(`${id}${suffix}`)) suffix += 1;
    return `${id}${suffix}`;
  }

  function markRead(chatId: string, failureLine: string = MARK_READ_FAILED): void {
    const chat = deps.store.getChat(chatId);
    if (!chat || chat.backendConversationId == null) return;
    deps.markReadLocally(chat.backendConversationId);
    if (chat.unreadCount) update(chatId, (c) => ({ ...c, unreadCount: 0 }));
    if (chat.backendGroupId == null) return;
    deps.api.markRead(chat.backendConversationId, chat.backendGroupId).catch((error) => deps.log(failureLine, error));
  }

  /** Steps shared by every appended answer: read state, chime, unread count, read-aloud. */
  function answerArrived(chatId: string, text: string, readFailure: ReadFailureLine | null): void {
    const chat = deps.store.getChat(chatId);
    if (!chat) return;
    const visible = deps.view.isOpenVisible(chatId);
    if (readFailure && visible) markRead(chatId, readFailure);
    const config = deps.config();
    if (!config.isMuted) deps.chime.play();
    update(chatId, (c) => touch(c, visible ? 0 : 1, deps.now()));
    if (config.makingListenable && !config.isMuted) deps.reader.readAloud(text);
  }

  /** Runs one flow's requests under the chat's abort handle; `aborted` when stopped meanwhile. */
  async function underHandle<T>(
    chatId: string,
    run: (signal: AbortSignal) => Promise<T>,
  ): Promise<{ aborted: true } | { aborted: false; ok: true; value: T } | { aborted: false; ok: false; error: unknown }> {
    const handle = registry.start(chatId);
    try {
      const value = await run(handle.signal);
      if (handle.signal.aborted || !deps.view.isMounted()) return { aborted: true };
      return { aborted: false, ok: true, value };
    } catch (error) {
      if (handle.signal.aborted || isCancellation(error) || !deps.view.isMounted()) return { aborted: true };
      return { aborted: false, ok: false, error };
    } finally {
      handle.settle();
    }
  }

  interface AutoRun {
    organizationId: number | null;
    messages: CompletionMessage[];
    requestId: string;
    fallback: AgentEntry | null;
    threadKey: string;
    text: string;
    mode: 'new' | 'follow-up' | 'resume';
    language: string;
  }

  async function runAuto(run: AutoRun, signal: AbortSignal): Promise<{ answer: CompletionAnswer; agent: AgentEntry | null }> {
    const config = deps.config();
    if (run.organizationId == null) {
      throw new Error(
        t(
          run.language,
          run.mode === 'new'
            ? 'Auto mode requires at least one organization with available agents.'
            : 'Auto mode is missing organization context.',
        ),
      );
    }
    const body = completionBody(run.threadKey, run.messages);
    try {
      const answer = readCompletion(await deps.api.autoCompletions(run.organizationId, body, run.requestId, signal));
      return {
        answer,
        agent: agentFromRouting(config.agents, answer.selectedAgentId, answer.selectedOrganizationId, run.fallback),
      };
    } catch (error) {
      if (signal.aborted || isCancellation(error)) throw error;
      deps.log(
        run.mode === 'resume'
          ? '[CommandInput] Restored Auto resume failed, falling back to local routing:'
          : '[CommandInput] Auto completion endpoint failed, falling back to local routing:',
        error,
      );
    }
    const chosen = chooseAgentLocally(run.text, config.enabledAgents, run.fallback, config.instructionOf);
    if (!chosen || chosen.organizationId == null || chosen.agentId == null) {
      throw new Error(t(run.language, 'Auto mode could not select an enabled agent.'));
    }
    const answer = readCompletion(
      await deps.api.completions(chosen.organizationId, chosen.agentId, body, run.requestId, signal),
    );
    return { answer, agent: chosen };
  }

  async function askAgent(agent: AgentEntry, threadKey: string, messages: CompletionMessage[], requestId: string, signal: AbortSignal) {
    const body = completionBody(threadKey, messages);
    return readCompletion(await deps.api.completions(agent.organizationId, agent.agentId, body, requestId, signal));
  }

  /** An Auto chat becomes a chat of the agent that answered. */
  function becomeAgentChat(chat: Chat, agent: AgentEntry | null, language: string): Chat {
    if (chat.targetType !== 'auto' || !agent) return chat;
    return {
      ...chat,
      targetType: 'agent',
      model: agent,
      agentId: agent.provider ?? agent.id,
      organizationId: agent.organizationId,
      organizationName: agent.organizationName ?? chat.organizationName,
      pelkoAgentId: agent.agentId,
      routingDetails: chat.routingDetails || routingDetails(agent, language, deps.translate, deps.config().instructionOf),
    };
  }

  function agentOfChat(chat: Chat): AgentEntry | null {
    const { agents } = deps.config();
    const modelId = chat.model?.id;
    return (
      agents.find((a) => a.id === modelId && Number.isFinite(a.agentId)) ??
      agents.find((a) => a.agentId === chat.pelkoAgentId && a.organizationId === chat.organizationId) ??
      null
    );
  }

  function autoFallbackOf(chat: Chat): AgentEntry | null {
    const { agents } = deps.config();
    const byId = agents.find((a) => a.agentId === chat.pelkoAgentId && a.organizationId === chat.organizationId);
    if (byId) return byId;
    const model = chat.model as AgentEntry;
    return model && typeof model.agentId === 'number' ? model : null;
  }

  function lastUserText(chat: Chat): string {
    for (let i = chat.messages.length - 1; i >= 0; i -= 1) {
      if (chat.messages[i].role === 'user') return chat.messages[i].text;
    }
    return '';
  }

  function guestAnswer(language: string): string {
    if (deps.hooks?.guestAnswer) return deps.hooks.guestAnswer(language);
    return [
      'No enabled agents are available yet.',
      'I created this chat, but I cannot know which internal agent and model should answer until you sign in.',
      'Please log in or register below, then I will load the available agents again.',
    ]
      .map((line) => t(language, line))
      .join('\n\n');
  }

  function openSignInChat(text: string, attachments: Attachment[], shown: string): void {
    const id = newChatId();
    const now = deps.now();
    const language = detectLanguage(text);
    deps.store.appendChat({
      id,
      chatId: id,
      chatTitle: 'Pelko',
      title: cardTitle(shown),
      query: shown,
      response: guestAnswer(language),
      status: 'ready',
      model: PSEUDO_TARGETS.pelko,
      agentId: 'pelko',
      backendConversationId: null,
      backendGroupId: null,
      backendContactId: null,
      targetType: 'auth',
      unreadCount: 0,
      createdAt: now,
      updatedAt: now,
      messages: [
        { role: 'user', text, timestamp: stamp(), attachments: attachments.length ? attachments : null },
        { role: 'assistant', text: guestAnswer(language), timestamp: stamp(), kind: 'text', backendAgentName: 'Pelko' },
      ],
    });
    deps.view.openChat(id);
    deps.view.clearComposer(null, 'attachments');
    deps.view.showLogin();
  }

  async function submitNew(rawText: string, options: NewChatOptions = {}): Promise<SubmitOutcome> {
    const text = rawText.trim();
    const attachments = usableAttachments(options.attachments);
    if (!text && !attachments.length) return 'ignored';
    const config = deps.config();
    const isSignedIn = signedIn();

    let targetId = options.targetId ?? '';
    let agent: AgentEntry | null = null;
    if (targetId !== 'auto' && targetId !== 'all') {
      agent = config.agents.find((a) => a.id === targetId) ?? null;
      if (!agent) targetId = isSignedIn ? 'auto' : 'all';
    }
    const autoOrganizationId = 'autoOrganizationId' in options ? (options.autoOrganizationId ?? null) : config.organizationId;
    const signature = attachmentSignature(attachments);
    if (!guard.admit(newChatKey(targetId, text, signature))) return 'duplicate';

    const interfaceLanguage = deps.language.interfaceLanguage();
    if (text && !deps.language.isDecided()) {
      const detected = detectLanguage(text);
      deps.language.adopt(detected);
      const organization = autoOrganizationId ?? config.organizationId;
      if (isSignedIn && organization != null) {
        deps.api
          .putSettings(organization, { userLanguage: detected })
          .catch((error) => deps.log('[CommandInput] Failed to persist Pelko language:', error));
      }
    }
    if (deps.hooks?.dispatchNewCommand?.(text, attachments)) return 'command';

    const shown = displayText(text, attachments);
    const enabled = config.enabledAgents;
    const autoDefault = autoDefaultAgent(enabled, autoOrganizationId, config.masterModelId);

    if (!isSignedIn && enabled.length === 0) {
      pendingQuestion = {
        text,
        attachments,
        targetId,
        autoOrganizationId: 'autoOrganizationId' in options ? options.autoOrganizationId : undefined,
        participants: options.participants ? [...options.participants] : null,
      };
      openSignInChat(text, attachments, shown);
      return 'sign-in';
    }
    if (agent && !isEnabled(agent)) {
      deps.notifyError(t(interfaceLanguage, 'Agent is not available'));
      return 'refused';
    }
    if (!agent && enabled.length === 0) {
      deps.notifyError(t(interfaceLanguage, 'No enabled agents found'));
      return 'refused';
    }

    const isAuto = targetId === 'auto';
    const isRoundtable = targetId === 'all';
    const chatTitle = isRoundtable ? 'Consensus' : isAuto ? 'Auto' : agent!.name;
    const wanted = options.participants ?? config.lastParticipants;
    let participants = isRoundtable ? enabled.filter((a) => wanted.includes(a.id)) : [];
    if (isRoundtable && participants.length === 0) participants = [...enabled];

    const id = newChatId();
    const organization = agent ?? autoDefault;
    const bindOrganization =
      agent?.organizationId ?? autoDefault?.organizationId ?? participants[0]?.organizationId ?? config.organizationId;
    let binding: { conversationId: number; groupId: number | null; contactId: number } | null = null;
    try {
      binding = await deps.bridge.bindThread(chatTitle, bindOrganization, id);
    } catch (error) {
      deps.log('[CommandInput] Failed to bootstrap backend conversation for chat:', error);
    }
    if (isRoundtable) config.saveParticipants(participants.map((a) => a.id));

    const language = text ? detectLanguage(text) : interfaceLanguage;
    const requestId = stableRequestId('new', userId(), targetId, text, signature);
    const now = deps.now();
    const userMessage: ChatMessage = {
      role: 'user',
      text,
      timestamp: stamp(),
      attachments: attachments.length ? attachments : null,
      backendRequestId: requestId,
      backendConversationId: binding?.conversationId ?? null,
      backendSenderId: binding?.contactId ?? null,
    };
    const chat: Chat = {
      id,
      chatId: id,
      chatTitle,
      title: cardTitle(shown),
      query: shown,
      status: 'pending',
      model: isRoundtable ? PSEUDO_TARGETS.all : isAuto ? PSEUDO_TARGETS.auto : agent!,
      agentId: agent ? (agent.provider ?? agent.id) : targetId,
      organizationId: organization?.organizationId ?? null,
      organizationName: organization?.organizationName ?? null,
      pelkoAgentId: organization?.agentId ?? null,
      backendConversationId: binding?.conversationId ?? null,
      backendGroupId: binding?.groupId ?? null,
      backendContactId: binding?.contactId ?? null,
      targetType: isRoundtable ? 'all' : isAuto ? 'auto' : 'agent',
      unreadCount: 0,
      createdAt: now,
      updatedAt: now,
      messages: [userMessage],
      ...(isAuto ? { routingExplanation: t(language, CHOOSING_TEXT), routingLanguage: language } : {}),
      ...(isRoundtable
        ? {
            selectionInfo: selectionInfoOf(participants, enabled.length, config.instructionOf),
            roundtableSelectedAgentIds: participants.map((a) => a.id),
            roundtableAwaitingStart: true,
          }
        : {}),
    };
    deps.store.appendChat(chat);
    deps.view.openChat(id);
    deps.view.clearComposer(null, 'all');
    if (!isRoundtable) deps.view.focusComposer();

    if (isRoundtable) {
      const stored = await deps.bridge.storeMessage(chatTitle, bindOrganization, id, 'user', text, null, {
        requestId,
        attachments,
      });
      if (stored) update(id, (c) => adoptStored(c, requestId, 'user', stored));
      return 'sent';
    }

    const messages = [contentOf(userMessage)];
    const outcome = await underHandle(id, async (signal) => {
      const result = isAuto
        ? await runAuto(
            {
              organizationId: autoOrganizationId ?? autoDefault?.organizationId ?? null,
              messages,
              requestId,
              fallback: autoDefault,
              threadKey: id,
              text,
              mode: 'new',
              language,
            },
            signal,
          )
        : { answer: await askAgent(agent!, id, messages, requestId, signal), agent };
      if (!result.answer.text) throw new Error(t(language, EMPTY_ANSWER));
      return result;
    });
    if (outcome.aborted) return 'sent';
    if (outcome.ok) {
      const { answer, agent: answering } = outcome.value;
      update(id, (c) =>
        becomeAgentChat(
          {
            ...c,
            status: 'ready',
            routingExplanation: null,
            response: answer.text,
            messages: [
              ...c.messages,
              {
                role: 'assistant',
                text: answer.text,
                timestamp: stamp(),
                kind: 'text',
                backendRequestId: requestId,
                backendConversationId: c.backendConversationId,
                backendAgentId: answering?.agentId ?? null,
                backendAgentName: answer.selectedAgentName ?? answering?.name ?? null,
                creditsCharged: answer.creditsCharged,
              },
            ],
          },
          answering,
          language,
        ),
      );
      answerArrived(
        id,
        answer.text,
        isAuto ? '[CommandInput] Failed to keep new Auto chat read:' : '[CommandInput] Failed to keep new agent chat read:',
      );
    } else {
      failNewOrFollowUp(id, outcome.error, FALLBACK_NEW_CHAT, language, requestId, null);
    }
    return 'sent';
  }

  function selectionInfoOf(participants: AgentEntry[], available: number, instructionOf: InstructionOf): SelectionInfo {
    return {
      selectedModels: participants.map((a) => ({
        id: Number.isFinite(a.agentId) ? a.agentId : 0,
        name: a.name,
        provider: a.providerId || 'unknown',
        organizationName: a.organizationName,
        prompt: instructionOf(a),
      })),
      selectionLog: 'Roundtable participants contributed to this discussion.',
      totalAvailable: available,
      totalSelected: participants.length,
    };
  }

  /** The error answer of a new chat or follow-up: toast, answer in the chat, chat ready. */
  function failNewOrFollowUp(
    chatId: string,
    error: unknown,
    fallback: string,
    language: string,
    requestId: string,
    edit: { editGroupId: string; versionIndex: number } | null,
  ): void {
    const failure = failureAnswer(error, fallback, (phrase) => t(language, phrase));
    deps.notifyError(failure.text);
    const answer: ChatMessage = {
      role: 'assistant',
      text: failure.text,
      timestamp: stamp(),
      kind: failure.kind,
      backendRequestId: requestId,
      ...(fallback === FALLBACK_FOLLOW_UP ? { status: 'error' as const } : {}),
    };
    update(chatId, (c) => {
      const withAnswer = edit
        ? settleEditReply(c, edit.editGroupId, edit.versionIndex, { ...answer, backendConversationId: c.backendConversationId })
        : { ...c, messages: [...c.messages, { ...answer, backendConversationId: c.backendConversationId }] };
      return { ...withAnswer, status: 'ready', routingExplanation: null, response: failure.text };
    });
    if (deps.store.getChat(chatId)) {
      update(chatId, (c) => touch(c, deps.view.isOpenVisible(chatId) ? 0 : 1, deps.now()));
    }
  }

  async function submitFollowUp(input: FollowUpInput): Promise<SubmitOutcome> {
    const chat = deps.store.getChat(input.chatId);
    const text = input.text.trim();
    const attachments = usableAttachments(input.attachments);
    if (!chat || (!text && !attachments.length)) return 'ignored';
    const edit = input.edit ?? null;
    const signature = attachmentSignature(attachments);
    if (!guard.admit(followUpKey(chat.id, edit, text, signature))) return 'duplicate';
    const interfaceLanguage = deps.language.interfaceLanguage();

    if (!edit && deps.hooks?.dispatchFollowUpCommand?.(chat, text)) {
      deps.view.clearComposer(chat.id, 'all');
      return 'command';
    }
    if (chat.shareMeta?.isReadonly) {
      deps.notifyError(t(interfaceLanguage, 'Shared chats are read-only'));
      return 'refused';
    }
    if (edit && chat.targetType === 'auth') {
      deps.notifyError(t(interfaceLanguage, 'This message cannot be edited'));
      return 'refused';
    }
    const sharedMessageSignedOut = chat.pelkoFlow === 'sharedMessage' && !signedIn();
    if (chat.targetType === 'support' || chat.targetType === 'auth' || sharedMessageSignedOut) {
      deps.hooks?.handleSystemFollowUp?.(chat, input);
      return 'system';
    }

    const user = userId();
    const requestId = edit
      ? stableRequestId('chat-edit', user, chat.chatId, edit.messageIndex, edit.versionIndex, text, signature)
      : stableRequestId('chat', user, chat.chatId, chat.messages.length, '', text, signature);
    if (edit && chat.messages[edit.messageIndex]?.role !== 'user') {
      deps.notifyError(t(interfaceLanguage, 'Original message is no longer available'));
      deps.view.endEdit(chat.id);
      return 'refused';
    }

    const language = text ? detectLanguage(text) : chat.routingLanguage || interfaceLanguage;
    const userMessage: ChatMessage = {
      role: 'user',
      text,
      timestamp: stamp(),
      attachments: attachments.length ? attachments : null,
      backendRequestId: requestId,
      backendConversationId: chat.backendConversationId,
      backendSenderId: chat.backendContactId,
    };
    const earlier = edit ? chat.messages.slice(0, edit.messageIndex) : chat.messages;
    let editGroupId: string | null = null;

    const prepared: ChatChange = (c) => {
      let next: Chat = {
        ...c,
        status: c.roundtableAwaitingStart ? c.status : 'pending',
        routingExpanded: c.routingDetails ? c.routingExpanded : false,
        ...(c.targetType === 'auto' && !c.routingDetails
          ? { routingExplanation: t(language, CHOOSING_TEXT), routingLanguage: language }
          : {}),
      };
      if (edit) {
        const begun = beginEditSend(next, {
          userIndex: edit.messageIndex,
          versionIndex: edit.versionIndex,
          userMessage,
          now: deps.now(),
        });
        editGroupId = begun.editGroupId;
        next = begun.chat;
      } else {
        next = { ...next, messages: [...next.messages, userMessage] };
      }
      return next;
    };
    if (edit) registry.abortAll(chat.id);
    update(chat.id, prepared);
    if (edit) deps.view.endEdit(chat.id);
    deps.view.clearComposer(chat.id, 'all');

    const block = deps.hooks?.annotationsBlock?.(earlier) ?? '';
    const messages = [
      ...conversationContent(earlier),
      contentOf({ ...userMessage, text: block ? `${text}${block}` : text }),
    ];

    if (chat.targetType === 'all') {
      deps.hooks?.continueRoundtable?.(chat.id, { ...input, requestId, messages });
      return 'sent';
    }
    const editTarget = edit && editGroupId ? { editGroupId, versionIndex: edit.versionIndex } : null;
    const outcome = await underHandle(chat.id, async (signal) => {
      let result: { answer: CompletionAnswer; agent: AgentEntry | null };
      if (chat.targetType === 'auto') {
        result = await runAuto(
          {
            organizationId: chat.organizationId ?? deps.config().organizationId,
            messages,
            requestId,
            fallback: autoFallbackOf(chat),
            threadKey: chat.chatId,
            text,
            mode: 'follow-up',
            language,
          },
          signal,
        );
      } else {
        const agent = agentOfChat(chat);
        if (!agent) throw new Error(t(language, 'Agent routing is missing for this chat.'));
        if (!isEnabled(agent)) throw new Error(t(language, 'Agent is disabled in Settings.'));
        result = { answer: await askAgent(agent, chat.chatId, messages, requestId, signal), agent };
      }
      if (!result.answer.text) throw new Error(t(language, EMPTY_ANSWER));
      return result;
    });
    if (outcome.aborted) return 'sent';
    if (!outcome.ok) {
      deps.log('Error in follow-up chat:', outcome.error);
      failNewOrFollowUp(chat.id, outcome.error, FALLBACK_FOLLOW_UP, language, requestId, editTarget);
      return 'sent';
    }
    const { answer, agent } = outcome.value;
    update(chat.id, (c) => {
      const reply: ChatMessage = {
        role: 'assistant',
        text: answer.text,
        timestamp: stamp(),
        kind: 'text',
        backendRequestId: requestId,
        backendConversationId: c.backendConversationId,
        backendAgentId: agent?.agentId ?? null,
        backendAgentName: answer.selectedAgentName ?? agent?.name ?? null,
        creditsCharged: answer.creditsCharged,
      };
      const withReply = editTarget
        ? settleEditReply(c, editTarget.editGroupId, editTarget.versionIndex, reply)
        : { ...c, messages: [...c.messages, reply] };
      return becomeAgentChat(
        { ...withReply, status: 'ready', routingExplanation: null, response: answer.text },
        agent,
        c.routingLanguage || language,
      );
    });
    answerArrived(chat.id, answer.text, null);
    return 'sent';
  }

  async function resumeInterrupted(chatId: string, resumeKey: string): Promise<'skipped' | 'resumed'> {
    if (usedResumeKeys.has(resumeKey)) return 'skipped';
    usedResumeKeys.add(resumeKey);
    const chat = deps.store.getChat(chatId);
    const last = chat?.messages[chat.messages.length - 1];
    if (!chat || !last || chat.status !== 'pending' || last.role !== 'user') return 'skipped';
    if (chat.targetType === 'auth' || chat.targetType === 'all' || chat.targetType === 'support') return 'skipped';
    const sentAt = last.backendSendTime ? Date.parse(last.backendSendTime) : chat.createdAt;
    if (!Number.isFinite(sentAt) || deps.now() - sentAt > RESUME_WINDOW_MS) return 'skipped';

    const lastText = lastUserText(chat);
    const language = lastText ? detectLanguage(lastText) : chat.routingLanguage || deps.language.interfaceLanguage();
    const requestId = last.backendRequestId || stableRequestId('resume', chat.chatId, resumeKey);
    const messages = conversationContent(chat.messages);

    const outcome = await underHandle(chatId, async (signal) => {
      let result: { answer: CompletionAnswer; agent: AgentEntry | null };
      if (chat.targetType === 'auto') {
        result = await runAuto(
          {
            organizationId: chat.organizationId ?? deps.config().organizationId,
            messages,
            requestId,
            fallback: autoFallbackOf(chat),
            threadKey: chat.chatId,
            text: lastText,
            mode: 'resume',
            language,
          },
          signal,
        );
      } else {
        const agent = agentOfChat(chat);
        if (!agent) throw new Error(t(language, 'Agent routing is missing for this restored chat.'));
        if (!isEnabled(agent)) throw new Error(t(language, 'Agent is disabled in Settings.'));
        result = { answer: await askAgent(agent, chat.chatId, messages, requestId, signal), agent };
      }
      if (!result.answer.text) throw new Error(t(language, EMPTY_ANSWER));
      return result;
    });
    if (outcome.aborted) return 'resumed';
    const stillAwaited = (c: Chat) => c.status === 'pending' && c.messages[c.messages.length - 1] === last;

    if (!outcome.ok) {
      deps.log('[CommandInput] Failed to resume restored pending chat:', outcome.error);
      const failure = failureAnswer(outcome.error, FALLBACK_RESUME, (phrase) => t(language, phrase));
      update(chatId, (c) =>
        stillAwaited(c)
          ? {
              ...c,
              status: 'ready',
              routingExplanation: null,
              response: failure.text,
              summary: failure.text,
              messages: [
                ...c.messages,
                {
                  role: 'assistant',
                  text: failure.text,
                  timestamp: stamp(),
                  kind: failure.kind,
                  status: 'error',
                  backendRequestId: requestId,
                  backendConversationId: c.backendConversationId,
                },
              ],
            }
          : c,
      );
      if (failure.quota) deps.view.openChat(chatId, { expanded: true });
      return 'resumed';
    }
    const { answer, agent } = outcome.value;
    const current = deps.store.getChat(chatId);
    if (!current || !stillAwaited(current)) return 'resumed';
    update(chatId, (c) =>
      becomeAgentChat(
        {
          ...c,
          status: 'ready',
          routingExplanation: null,
          response: answer.text,
          summary: answer.text,
          messages: [
            ...c.messages,
            {
              role: 'assistant',
              text: answer.text,
              timestamp: stamp(),
              kind: 'text',
              backendRequestId: requestId,
              backendConversationId: c.backendConversationId,
              backendAgentId: agent?.agentId ?? c.pelkoAgentId ?? null,
              backendAgentName: answer.selectedAgentName ?? agent?.name ?? null,
              creditsCharged: answer.creditsCharged,
            },
          ],
        },
        agent,
        c.routingLanguage || language,
      ),
    );
    answerArrived(chatId, answer.text, '[CommandInput] Failed to keep resumed restored chat read:');
    return 'resumed';
  }

  function stopGeneration(chatId: string): void {
    registry.abortAll(chatId);
    const chat = deps.store.getChat(chatId);
    if (!chat || chat.status !== 'pending') return;
    const lastText = lastUserText(chat);
    const language = lastText ? detectLanguage(lastText) : deps.language.interfaceLanguage();
    const text = t(language, STOPPED_TEXT);
    const agentId = chat.pelkoAgentId ?? null;
    const requestId = stableRequestId('manual', userId(), chat.chatId, 'assistant', agentId ?? '', text);
    const notice: ChatMessage = {
      role: 'assistant',
      text,
      timestamp: stamp(),
      kind: 'text',
      backendAgentName: 'Pelko',
      backendRequestId: requestId,
      backendConversationId: chat.backendConversationId,
    };
    update(chatId, (c) => {
      // An edit's reply placeholder takes the notice as its version.
      const placeholder = c.messages.find((m) => m.role === 'assistant' && m.status === 'pending' && m.editGroupId);
      const withNotice = placeholder?.editGroupId
        ? settleEditReply(c, placeholder.editGroupId, placeholder.editVersionIndex ?? 0, notice)
        : { ...c, messages: [...c.messages, notice] };
      return {
        ...withNotice,
        status: 'ready',
        routingExplanation: null,
        response: text,
        summary: text,
        ...(c.responses
          ? { responses: c.responses.map((r) => (r.status === 'pending' ? { ...r, status: 'error' as const, text } : r)) }
          : {}),
      };
    });
    void deps.bridge
      .storeMessage(chat.chatTitle, chat.organizationId ?? null, chat.chatId, 'assistant', text, agentId, { requestId })
      .then((stored) => {
        if (!stored) return;
        update(chatId, (c) => adoptStored(c, requestId, 'assistant', stored));
        if (deps.view.isOpenVisible(chatId)) markRead(chatId);
      });
  }

  /** Sends the question a guest asked once the account is ready; true when it went out. */
  function replayPendingQuestion(conditions: { restoreRunning: boolean; reopenRequested?: boolean }): boolean {
    const question = pendingQuestion;
    if (!question || !question.text || !signedIn() || !deps.config().configLoaded || conditions.restoreRunning) {
      return false;
    }
    if (!deps.view.openChatIsSystemOrNone() && !conditions.reopenRequested) return false;
    const removed = deps.store.removeChats((c) => c.targetType === 'auth');
    for (const chat of removed) deps.view.chatRemoved(chat.id);
    pendingQuestion = null;
    const options: NewChatOptions = {
      targetId: question.targetId,
      participants: question.participants,
      attachments: question.attachments,
    };
    if (question.autoOrganizationId !== undefined) options.autoOrganizationId = question.autoOrganizationId;
    guard.clear();
    void submitNew(question.text, options);
    return true;
  }

  function setPins(next: string[]): void {
    pins = next;
    for (const listener of [...pinListeners]) listener();
    if (deps.pins) deps.pins.persister.update(pins, deps.store.getChats(), deps.pins.context());
  }

  function deleteChat(chatId: string): void {
    const chat = deps.store.getChat(chatId);
    if (!chat) return;
    if (chat.backendConversationId != null && chat.backendGroupId != null) {
      deps.api
        .hideConversation(chat.backendConversationId, chat.backendGroupId)
        .catch((error) => deps.log('[CommandInput] Failed to hide chat-message conversation:', error));
    }
    const wasOpenSignIn = chat.targetType === 'auth' && !chat.pelkoFlow && deps.view.isOpenVisible(chatId);
    deps.store.removeChats((c) => c.id === chatId);
    if (pins.includes(chatId)) setPins(pins.filter((id) => id !== chatId));
    deps.view.chatRemoved(chatId);
    if (wasOpenSignIn && !signedIn()) pendingQuestion = null;
  }

  return {
    submitNew,
    submitFollowUp,
    resumeInterrupted,
    stopGeneration,
    replayPendingQuestion,
    deleteChat,
    markRead: (chatId: string) => markRead(chatId),
    /** Starts editing a user message: the version index its new text will get. */
    beginEdit(chatId: string, messageIndex: number): number | null {
      const chat = deps.store.getChat(chatId);
      if (!chat || chat.messages[messageIndex]?.role !== 'user') return null;
      guard.clear();
      return nextEditVersionIndex(chat, messageIndex);
    },
    /** Opens or closes the "Why?" note of an Auto choice. */
    toggleRoutingDetails(chatId: string): void {
      update(chatId, (c) => (c.routingDetails ? { ...c, routingExpanded: !c.routingExpanded } : c));
    },
    showVersion(chatId: string, editGroupId: string, index: number): void {
      update(chatId, (c) => applyVersion(c, editGroupId, index));
    },
    getPins: () => pins,
    subscribePins(listener: () => void) {
      pinListeners.add(listener);
      return () => pinListeners.delete(listener);
    },
    togglePin(chatId: string): void {
      const result = togglePin(pins, chatId);
      if (result.error) {
        deps.notifyError(t(deps.language.interfaceLanguage(), result.error));
        return;
      }
      setPins(result.pins);
    },
    pinKeepingFive: (chatId: string) => setPins(pinEvictingOldest(pins, chatId)),
    movePin: (draggedId: string, targetId: string) => setPins(movePin(pins, draggedId, targetId)),
    /** The service's pin keys: raw keys stay until the history has arrived. */
    adoptServerPins(keys: unknown, afterRestore: boolean): void {
      if (Array.isArray(keys)) deps.pins?.persister.setServerKeys(keys.filter((k): k is string => typeof k === 'string'));
      pins = pinsFromServer(keys, deps.store.getChats(), !afterRestore);
      for (const listener of [...pinListeners]) listener();
    },
    pendingQuestion: () => pendingQuestion,
    /** Keeps a guest's question that the sign-in chat took, to be sent after sign-in. */
    holdPendingQuestion(question: PendingQuestion) {
      pendingQuestion = { ...question, attachments: usableAttachments(question.attachments) };
    },
    discardPendingQuestion() {
      pendingQuestion = null;
    },
    inFlight: (chatId: string) => registry.inFlight(chatId),
    /** The abort handles, shared with the Roundtable so that stop reaches its round. */
    requestRegistry: registry,
    /** A fresh chat id that no chat in the list uses. */
    newChatId,
  };
}

export type SendingController = ReturnType<typeof createSendingController>;
