// The Roundtable: choosing participants, starting with "Continue" (a parallel
// round condensed by a master agent) or "Ask separately" (one agent chat per
// participant that every later message is forwarded to), and its continuation.
import { detectLanguage } from '../../i18n/detectLanguage';
import { attachmentSignature, usableAttachments } from '../chats/attachments';
import { encodeSeparatePayload } from '../chats/chatFormats';
import type { ChatChange, ChatStore } from '../chats/chatStore';
import { touch } from '../chats/chatStore';
import { cardTitle, displayText } from '../chats/chatText';
import type { Logger, StorageLike } from '../chats/effects';
import { settleEditReply } from '../chats/editVersions';
import { markRoundtablesStarted, saveRoundtableMode, type RoundtableMode } from '../chats/roundtableStorage';
import { stableRequestId } from '../chats/stableRequestId';
import type { AgentEntry, Attachment, Chat, ChatMessage, RoundtableResponse, SeparateTarget } from '../chats/types';
import type { AnswerChime, AnswerReader } from '../sending/answerSignals';
import { adoptStored, userIdText, type ChatBridge, type SignedInUser } from '../sending/chatBridge';
import {
  COMPLETION_MODEL,
  completionBody,
  contentOf,
  conversationContent,
  readCompletion,
  type CompletionMessage,
} from '../sending/completion';
import type { ConversationApi } from '../sending/conversationApi';
import { failureAnswer, FALLBACK_FOLLOW_UP } from '../sending/failures';
import { isCancellation, type ChatRequestRegistry } from '../sending/requestRegistry';
import type { FollowUpInput, RoutingConfig } from '../sending/sendingController';
import {
  AGENT_EMPTY,
  AGENT_FAILED,
  CHOOSE_SELECTION_LOG,
  consensusMessages,
  contributionsText,
  fallbackSummary,
  findMasterAgent,
  MISSING_ROUTING,
  NO_MASTER,
  NOTHING_TO_FORWARD,
  numericAgentId,
  participantRequestId,
  participantThread,
  SELECT_AGENTS,
  SELECT_AGENTS_FOLLOW_UP,
  selectionInfoFor,
  SEPARATE_FORWARD_NOTICE,
  SEPARATE_NOT_FOUND,
  SEPARATE_ROUTING_MISSING,
  SEPARATE_START_NOTICE,
  STARTED_SELECTION_LOG,
  summaryRequestId,
  summaryThread,
  syncedParticipants,
  toggleParticipant,
  type ParticipantResult,
} from './consensus';

export interface RoundtableDeps {
  store: ChatStore;
  api: ConversationApi;
  bridge: ChatBridge;
  currentUser(): SignedInUser | null;
  config(): RoutingConfig;
  consensusPrompt(): string;
  storage: StorageLike;
  view: {
    isMounted(): boolean;
    isOpenVisible(chatId: string): boolean;
    openChat(chatId: string, options?: { expanded?: boolean }): void;
  };
  translate(language: string, key: string, values?: Record<string, unknown>): string;
  interfaceLanguage(): string;
  notifyError(text: string): void;
  now(): number;
  formatTime(epochMs: number): string;
  newChatId(): string;
  chime: AnswerChime;
  reader: AnswerReader;
  log: Logger;
  markReadLocally(conversationId: number): void;
  pins: { isPinned(chatId: string): boolean; pinKeepingFive(chatId: string): void };
  /** The annotations block (with its leading break) of earlier messages; empty when none. */
  annotationsBlock?(earlier: readonly ChatMessage[]): string;
  /** Shared with the sending engine, so stopping a chat aborts the round too. */
  registry: ChatRequestRegistry;
}

export interface RoundRequest {
  chatId: string;
  requestText: string;
  messages: CompletionMessage[];
  participants: AgentEntry[];
  conversationId: number | null;
  threadKey: string;
  edit?: { messageIndex: number; versionIndex: number } | null;
}

export interface SeparateChatOptions {
  chatId?: string;
  title?: string;
  query?: string;
  attachments?: readonly Attachment[] | null;
  focus?: boolean;
}

export function createRoundtable(deps: RoundtableDeps) {
  const t = (language: string, key: string, values?: Record<string, unknown>) => deps.translate(language, key, values);
  const update = (chatId: string, change: ChatChange) => deps.store.updateChat(chatId, change);
  const stamp = () => deps.formatTime(deps.now());
  const userId = () => userIdText(deps.currentUser());
  const enabledAgents = () => deps.config().enabledAgents;
  const instructionOf = (agent: AgentEntry) => deps.config().instructionOf(agent as never) ?? null;

  function chosenParticipants(chat: Chat): AgentEntry[] {
    const ids = chat.roundtableSelectedAgentIds ?? [];
    return enabledAgents().filter((a) => ids.includes(a.id));
  }

  function setChosen(chatId: string, ids: string[]): void {
    const enabled = enabledAgents();
    const participants = enabled.filter((a) => ids.includes(a.id));
    update(chatId, (c) => ({
      ...c,
      roundtableSelectedAgentIds: ids,
      selectionInfo: selectionInfoFor(participants, enabled.length, CHOOSE_SELECTION_LOG, instructionOf),
    }));
  }

  function markStarted(chat: Chat, mode: RoundtableMode): void {
    const ids = [chat.backendConversationId, chat.chatId, chat.id].filter((id): id is string | number => id != null && id !== '');
    markRoundtablesStarted(deps.storage, ids);
    saveRoundtableMode(deps.storage, ids, mode);
  }

  function markRead(chatId: string, failureLine: string): void {
    const chat = deps.store.getChat(chatId);
    if (!chat || chat.backendConversationId == null) return;
    deps.markReadLocally(chat.backendConversationId);
    if (chat.unreadCount) update(chatId, (c) => ({ ...c, unreadCount: 0 }));
    if (chat.backendGroupId == null) return;
    deps.api.markRead(chat.backendConversationId, chat.backendGroupId).catch((error) => deps.log(failureLine, error));
  }

  function answersArrived(chatId: string, count: number, readAloud: string): void {
    const visible = deps.view.isOpenVisible(chatId);
    const config = deps.config();
    if (!config.isMuted) deps.chime.play();
    update(chatId, (c) => touch(c, visible ? 0 : count, deps.now()));
    if (config.makingListenable && !config.isMuted) deps.reader.readAloud(readAloud);
  }

  function pelkoNotice(text: string, requestId: string, sourceUrl: string | null, conversationId: number | null): ChatMessage {
    return {
      role: 'assistant',
      text,
      timestamp: stamp(),
      kind: 'text',
      backendAgentName: 'Pelko',
      backendRequestId: requestId,
      backendConversationId: conversationId,
      sourceUrl,
    };
  }

  /** Keeps an awaiting Roundtable's choice in step with the enabled agents. */
  function syncAwaiting(chatId: string): void {
    const chat = deps.store.getChat(chatId);
    if (!chat || chat.targetType !== 'all' || !chat.roundtableAwaitingStart) return;
    const next = syncedParticipants(chat.roundtableSelectedAgentIds, enabledAgents());
    const before = chat.roundtableSelectedAgentIds ?? [];
    if (next.length === before.length && next.every((id, i) => id === before[i])) return;
    setChosen(chatId, next);
  }

  function chooseParticipants(chatId: string, ids: string[]): void {
    const chat = deps.store.getChat(chatId);
    if (!chat || chat.shareMeta?.isReadonly) return;
    deps.config().saveParticipants(ids);
    setChosen(chatId, ids);
  }

  function toggle(chatId: string, agentId: string): void {
    const chat = deps.store.getChat(chatId);
    if (!chat) return;
    chooseParticipants(chatId, toggleParticipant(chat.roundtableSelectedAgentIds ?? [], agentId));
  }

  function slotsFor(participants: readonly AgentEntry[]): RoundtableResponse[] {
    return participants.map((a) => ({
      modelId: a.id,
      modelName: a.name,
      providerName: a.organizationName ?? '',
      text: '',
      status: 'pending',
    }));
  }

  async function runRound(round: RoundRequest): Promise<void> {
    const { chatId, requestText, messages, participants, threadKey } = round;
    const handle = deps.registry.start(chatId);
    const user = userId();
    const start = deps.store.getChat(chatId);
    const language = requestText ? detectLanguage(requestText) : deps.interfaceLanguage();
    const aborted = () => handle.signal.aborted || !deps.view.isMounted();
    const editGroupId = round.edit ? start?.messages[round.edit.messageIndex]?.editGroupId ?? null : null;
    try {
      const settled = await Promise.allSettled(
        participants.map(async (agent) => {
          const body = { ...completionBody(threadKey, messages), user: participantThread(threadKey, agent) };
          const requestId = participantRequestId(user, threadKey, agent, requestText, messages.length);
          return {
            requestId,
            answer: readCompletion(await deps.api.completions(agent.organizationId, agent.agentId, body, requestId, handle.signal)),
          };
        }),
      );
      if (aborted()) return;

      const results: ParticipantResult[] = [];
      const answerMessages: ChatMessage[] = [];
      const slots: RoundtableResponse[] = slotsFor(participants);
      let quotaHit = false;
      settled.forEach((outcome, index) => {
        const agent = participants[index];
        const requestId = participantRequestId(user, threadKey, agent, requestText, messages.length);
        if (outcome.status === 'fulfilled' && outcome.value.answer.text) {
          const { answer } = outcome.value;
          results.push({ agent, ok: true, text: answer.text, creditsCharged: answer.creditsCharged });
          answerMessages.push({
            role: 'assistant',
            text: answer.text,
            timestamp: stamp(),
            kind: 'text',
            backendRequestId: requestId,
            backendConversationId: round.conversationId,
            backendAgentId: agent.agentId,
            backendAgentName: agent.name,
            creditsCharged: answer.creditsCharged,
          });
          slots[index] = { ...slots[index], status: 'ready', text: answer.text, creditsCharged: answer.creditsCharged };
          return;
        }
        const empty = outcome.status === 'fulfilled';
        const failure = empty
          ? { text: t(language, AGENT_EMPTY), kind: 'text' as const, quota: false }
          : failureAnswer(outcome.reason, AGENT_FAILED, (phrase) => t(language, phrase));
        quotaHit ||= failure.quota;
        results.push({ agent, ok: false, error: empty ? null : outcome.reason, empty });
        answerMessages.push({
          role: 'assistant',
          text: failure.text,
          timestamp: stamp(),
          kind: failure.kind,
          status: 'error',
          backendRequestId: requestId,
          backendConversationId: round.conversationId,
          backendAgentId: agent.agentId,
          backendAgentName: agent.name,
        });
        slots[index] = { ...slots[index], status: 'error', text: failure.text };
      });
      update(chatId, (c) => ({ ...c, responses: slots }));
      if (quotaHit) deps.view.openChat(chatId, { expanded: true });

      // Answers are stored right away; their ids land whenever the service answers.
      const chatNow = deps.store.getChat(chatId);
      if (chatNow && chatNow.backendConversationId != null) {
        results.forEach((result, index) => {
          if (!result.ok) return;
          const message = answerMessages[index];
          void deps.bridge
            .storeMessage(chatNow.chatTitle, chatNow.organizationId ?? null, threadKey, 'assistant', result.text, result.agent.agentId, {
              requestId: message.backendRequestId,
            })
            .then((stored) => {
              if (!stored) {
                deps.log('[CommandInput] Failed to persist consilium agent response:');
                return;
              }
              update(chatId, (c) => ({
                ...adoptStored(c, message.backendRequestId!, 'assistant', stored),
                responses: c.responses?.map((slot) =>
                  slot.modelId === result.agent.id
                    ? { ...slot, backendConversationId: stored.conversationId, backendMessageId: stored.id, backendAgentId: result.agent.agentId, backendSendTime: stored.sendTime }
                    : slot,
                ),
              }));
            });
        });
      }

      const config = deps.config();
      const master = findMasterAgent(config.agents, config.masterModelId, participants);
      if (!master) throw new Error(t(language, NO_MASTER));
      const prompt = deps.consensusPrompt();
      const summaryId = summaryRequestId(user, threadKey, requestText, participants);
      let summary = '';
      let summaryCredits: number | null = null;
      try {
        const answer = readCompletion(
          await deps.api.completions(
            master.organizationId,
            master.agentId,
            {
              model: COMPLETION_MODEL,
              messages: consensusMessages(requestText, contributionsText(results), prompt),
              stream: false,
              user: summaryThread(threadKey),
            },
            summaryId,
            handle.signal,
          ),
        );
        summary = answer.text;
        summaryCredits = answer.creditsCharged;
      } catch (error) {
        if (aborted() || isCancellation(error)) return;
        deps.log('[CommandInput] Failed to generate consilium summary:', error);
      }
      if (aborted()) return;
      if (!summary) summary = fallbackSummary(results);

      const summaryMessage: ChatMessage = {
        role: 'assistant',
        text: summary,
        timestamp: stamp(),
        kind: 'text',
        backendRequestId: summaryId,
        backendConversationId: round.conversationId,
        backendAgentId: master.agentId,
        backendAgentName: master.name,
        creditsCharged: summaryCredits,
      };
      const participantsInfo = selectionInfoFor(participants, enabledAgents().length, STARTED_SELECTION_LOG, instructionOf);
      update(chatId, (c) => {
        const withMessages =
          editGroupId && round.edit
            ? settleEditReply(c, editGroupId, round.edit.versionIndex, summaryMessage)
            : { ...c, messages: [...c.messages, ...answerMessages, summaryMessage] };
        return {
          ...withMessages,
          status: 'ready',
          response: summary,
          summary,
          roundtableAwaitingStart: false,
          selectionInfo: participantsInfo,
        };
      });
      answersArrived(chatId, (editGroupId ? 0 : answerMessages.length) + 1, summary);

      const bound = deps.store.getChat(chatId);
      if (bound && bound.backendConversationId != null) {
        void deps.bridge
          .storeMessage(bound.chatTitle, bound.organizationId ?? null, threadKey, 'assistant', summary, master.agentId, {
            requestId: summaryId,
          })
          .then((stored) => {
            if (!stored) {
              deps.log('[CommandInput] Failed to persist consilium summary:');
              return;
            }
            update(chatId, (c) => adoptStored(c, summaryId, 'assistant', stored));
            if (deps.view.isOpenVisible(chatId)) markRead(chatId, '[CommandInput] Failed to keep Roundtable chat read:');
          });
      }
    } catch (error) {
      if (aborted() || isCancellation(error)) return;
      deps.log('Error in Roundtable chat:', error);
      const failure = failureAnswer(error, FALLBACK_FOLLOW_UP, (phrase) => t(language, phrase));
      deps.notifyError(failure.text);
      update(chatId, (c) => ({
        ...c,
        status: 'ready',
        routingExplanation: null,
        messages: [
          ...c.messages,
          { role: 'assistant', text: failure.text, timestamp: stamp(), kind: failure.kind, status: 'error', backendConversationId: c.backendConversationId },
        ],
      }));
    } finally {
      handle.settle();
    }
  }

  function startFinal(chatId: string): boolean {
    const chat = deps.store.getChat(chatId);
    if (!chat) return false;
    deps.config().saveParticipants(chat.roundtableSelectedAgentIds ?? []);
    markStarted(chat, 'final');
    const participants = chosenParticipants(chat);
    if (!participants.length) {
      deps.notifyError(t(deps.interfaceLanguage(), SELECT_AGENTS));
      return false;
    }
    const messages = chat.messages.length
      ? conversationContent(chat.messages)
      : [contentOf({ role: 'user', text: chat.query, attachments: null })];
    update(chatId, (c) => ({
      ...c,
      status: 'pending',
      roundtableAwaitingStart: false,
      roundtableMode: 'final',
      responses: slotsFor(participants),
      selectionInfo: selectionInfoFor(participants, enabledAgents().length, STARTED_SELECTION_LOG, instructionOf),
    }));
    void runRound({
      chatId,
      requestText: chat.query,
      messages,
      participants,
      conversationId: chat.backendConversationId,
      threadKey: chat.chatId,
    });
    return true;
  }

  function separatePayloadFor(participants: readonly AgentEntry[], targets: readonly SeparateTarget[]): string {
    const byEntry = new Map(participants.map((a) => [a.id, a]));
    return encodeSeparatePayload({
      selectedAgentBackendIds: participants.map(numericAgentId),
      targets: targets.flatMap((target) => {
        const agent = byEntry.get(target.agentId);
        return agent ? [{ agentBackendId: numericAgentId(agent), threadId: target.chatId }] : [];
      }),
    });
  }

  function newTargets(participants: readonly AgentEntry[]): SeparateTarget[] {
    return participants.map((agent) => {
      const id = deps.newChatId();
      return { agentId: agent.id, chatId: id, uiChatId: id };
    });
  }

  async function startSeparate(chatId: string): Promise<boolean> {
    const chat = deps.store.getChat(chatId);
    if (!chat) return false;
    deps.config().saveParticipants(chat.roundtableSelectedAgentIds ?? []);
    markStarted(chat, 'separate');
    const participants = chosenParticipants(chat);
    if (!participants.length) {
      deps.notifyError(t(deps.interfaceLanguage(), SELECT_AGENTS));
      return false;
    }
    const firstUser = chat.messages.find((m) => m.role === 'user');
    const text = firstUser?.text || chat.query;
    const attachments = usableAttachments(firstUser?.attachments);
    const language = detectLanguage(text);
    const notice = t(language, SEPARATE_START_NOTICE);
    const targets = newTargets(participants);
    const sourceUrl = separatePayloadFor(participants, targets);
    const user = userId();
    const userRequestId =
      firstUser?.backendRequestId || stableRequestId('roundtable-user', user, chat.chatId, text, attachmentSignature(attachments));
    const noticeRequestId = stableRequestId(
      'roundtable-separate-start',
      user,
      chat.chatId,
      participants.map(numericAgentId).join(','),
      text,
    );
    update(chatId, (c) => ({
      ...c,
      status: 'ready',
      roundtableAwaitingStart: false,
      roundtableMode: 'separate',
      roundtableSeparateTargets: targets,
      response: notice,
      summary: notice,
      selectionInfo: selectionInfoFor(participants, enabledAgents().length, STARTED_SELECTION_LOG, instructionOf),
      messages: [...c.messages, pelkoNotice(notice, noticeRequestId, sourceUrl, c.backendConversationId)],
    }));
    if (!deps.pins.isPinned(chatId)) deps.pins.pinKeepingFive(chatId);

    void deps.bridge
      .storeMessage(chat.chatTitle, chat.organizationId ?? null, chat.chatId, 'user', text, null, {
        requestId: userRequestId,
        sourceUrl,
        attachments,
      })
      .then((stored) => stored && update(chatId, (c) => adoptStored(c, userRequestId, 'user', stored)));
    void deps.bridge
      .storeMessage(chat.chatTitle, chat.organizationId ?? null, chat.chatId, 'assistant', notice, null, {
        requestId: noticeRequestId,
        sourceUrl,
      })
      .then((stored) => stored && update(chatId, (c) => adoptStored(c, noticeRequestId, 'assistant', stored)));

    const earlier = deps.store.getChat(chatId)?.messages ?? [];
    await Promise.all(
      participants.map((agent, index) =>
        openSeparateChat(text, agent, earlier, {
          chatId: targets[index].chatId,
          title: cardTitle(text),
          attachments,
          focus: false,
        }),
      ),
    );
    return true;
  }

  /** "Continue" (final) or "Ask separately" (separate). */
  function startRoundtable(chatId: string, mode: RoundtableMode): void {
    if (mode === 'final') startFinal(chatId);
    else void startSeparate(chatId);
  }

  async function openSeparateChat(
    text: string,
    agent: AgentEntry,
    sourceMessages: readonly ChatMessage[],
    options: SeparateChatOptions = {},
  ): Promise<string | null> {
    const attachments = usableAttachments(options.attachments);
    const shown = text || attachments.map((a) => a.name ?? '').filter(Boolean).join(', ');
    const language = text ? detectLanguage(text) : deps.interfaceLanguage();
    if (!shown) {
      deps.notifyError(t(language, NOTHING_TO_FORWARD));
      return null;
    }
    if (agent.organizationId == null || !Number.isFinite(agent.agentId)) {
      deps.notifyError(t(language, MISSING_ROUTING));
      return null;
    }
    const id = options.chatId || deps.newChatId();
    const title = options.title || cardTitle(shown);
    const requestId = stableRequestId('forward', userId(), id, text, attachmentSignature(attachments));
    let binding: { conversationId: number; groupId: number | null; contactId: number } | null = null;
    try {
      binding = await deps.bridge.bindThread(agent.name, agent.organizationId, id);
    } catch (error) {
      deps.log('[CommandInput] Failed to bootstrap forward chat conversation:', error);
    }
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
    deps.store.appendChat({
      id,
      chatId: id,
      chatTitle: title,
      title,
      query: options.query || shown,
      status: 'pending',
      model: agent,
      agentId: agent.provider ?? agent.id,
      organizationId: agent.organizationId,
      organizationName: agent.organizationName ?? null,
      pelkoAgentId: agent.agentId,
      backendConversationId: binding?.conversationId ?? null,
      backendGroupId: binding?.groupId ?? null,
      backendContactId: binding?.contactId ?? null,
      targetType: 'agent',
      unreadCount: 0,
      createdAt: now,
      updatedAt: now,
      messages: [userMessage],
    });
    if (options.focus) deps.view.openChat(id);
    const block = deps.annotationsBlock?.(sourceMessages) ?? '';
    await askInto(id, agent, [contentOf({ ...userMessage, text: block ? `${text}${block}` : text })], requestId, language, {
      logLine: 'Error in forward chat:',
      toast: true,
    });
    return id;
  }

  async function askInto(
    chatId: string,
    agent: AgentEntry,
    messages: CompletionMessage[],
    requestId: string,
    language: string,
    failure: { logLine: string; toast: boolean },
  ): Promise<void> {
    const handle = deps.registry.start(chatId);
    try {
      const answer = readCompletion(
        await deps.api.completions(agent.organizationId, agent.agentId, completionBody(chatId, messages), requestId, handle.signal),
      );
      if (handle.signal.aborted || !deps.view.isMounted()) return;
      if (!answer.text) throw new Error(t(language, AGENT_EMPTY));
      update(chatId, (c) => ({
        ...c,
        status: 'ready',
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
            backendAgentId: agent.agentId,
            backendAgentName: answer.selectedAgentName ?? agent.name,
            creditsCharged: answer.creditsCharged,
          },
        ],
      }));
      answersArrived(chatId, 1, answer.text);
    } catch (error) {
      if (handle.signal.aborted || isCancellation(error) || !deps.view.isMounted()) return;
      deps.log(failure.logLine, error);
      const answer = failureAnswer(error, FALLBACK_FOLLOW_UP, (phrase) => t(language, phrase));
      if (failure.toast) deps.notifyError(answer.text);
      update(chatId, (c) => ({
        ...c,
        status: 'ready',
        messages: [
          ...c.messages,
          { role: 'assistant', text: answer.text, timestamp: stamp(), kind: answer.kind, status: 'error', backendRequestId: requestId, backendConversationId: c.backendConversationId },
        ],
      }));
    } finally {
      handle.settle();
    }
  }

  async function sendToSeparateChat(separateChatId: string, text: string, attachmentsIn?: readonly Attachment[] | null): Promise<void> {
    const chat = deps.store.getChat(separateChatId);
    const language = text ? detectLanguage(text) : deps.interfaceLanguage();
    if (!chat) throw new Error(t(language, SEPARATE_NOT_FOUND));
    const agents = deps.config().agents;
    const agent =
      agents.find((a) => a.id === chat.model?.id && Number.isFinite(a.agentId)) ??
      agents.find((a) => a.agentId === chat.pelkoAgentId && a.organizationId === chat.organizationId);
    if (!agent) throw new Error(t(language, SEPARATE_ROUTING_MISSING));
    const attachments = usableAttachments(attachmentsIn);
    const requestId = stableRequestId('separate', userId(), chat.chatId, chat.messages.length, text, attachmentSignature(attachments));
    try {
      const binding = await deps.bridge.bindThread(chat.chatTitle, chat.organizationId ?? agent.organizationId, chat.chatId);
      update(separateChatId, (c) => ({
        ...c,
        backendConversationId: c.backendConversationId ?? binding.conversationId,
        backendGroupId: c.backendGroupId ?? binding.groupId,
        backendContactId: c.backendContactId ?? binding.contactId,
      }));
    } catch (error) {
      deps.log('[CommandInput] Failed to bootstrap separate chat conversation:', error);
    }
    const current = deps.store.getChat(separateChatId) ?? chat;
    const userMessage: ChatMessage = {
      role: 'user',
      text,
      timestamp: stamp(),
      attachments: attachments.length ? attachments : null,
      backendRequestId: requestId,
      backendConversationId: current.backendConversationId,
      backendSenderId: current.backendContactId,
    };
    const earlier = current.messages;
    update(separateChatId, (c) => ({ ...c, status: 'pending', messages: [...c.messages, userMessage] }));
    const block = deps.annotationsBlock?.(earlier) ?? '';
    const messages = [...conversationContent(earlier), contentOf({ ...userMessage, text: block ? `${text}${block}` : text })];
    await askInto(separateChatId, agent, messages, requestId, language, {
      logLine: '[CommandInput] Error in separate agent chat:',
      toast: false,
    });
  }

  /** A follow-up in a Roundtable chat, after the sending engine appended the user message. */
  async function continueRoundtable(
    chatId: string,
    input: FollowUpInput & { requestId: string; messages: CompletionMessage[] },
  ): Promise<void> {
    const chat = deps.store.getChat(chatId);
    if (!chat || chat.roundtableAwaitingStart) return;
    const text = input.text.trim();
    const attachments = usableAttachments(input.attachments);
    const language = text ? detectLanguage(text) : deps.interfaceLanguage();
    const participants = chosenParticipants(chat);
    const failFollowUp = (message: string) => {
      deps.notifyError(message);
      update(chatId, (c) => ({
        ...c,
        status: 'ready',
        messages: [
          ...c.messages,
          { role: 'assistant', text: message, timestamp: stamp(), kind: 'text', status: 'error', backendConversationId: c.backendConversationId },
        ],
      }));
    };

    if (chat.roundtableMode === 'separate') {
      markStarted(chat, 'separate');
      const existing = (chat.roundtableSeparateTargets ?? []).filter((target) =>
        deps.store.getChats().some((c) => c.id === target.uiChatId || c.id === target.chatId),
      );
      if (!existing.length && !participants.length) {
        failFollowUp(t(language, SELECT_AGENTS_FOLLOW_UP));
        return;
      }
      const targets = existing.length ? existing : newTargets(participants);
      const targetAgents = deps.config().agents.filter((a) => targets.some((target) => target.agentId === a.id));
      const sourceUrl = separatePayloadFor(targetAgents, targets);
      void deps.bridge
        .storeMessage(chat.chatTitle, chat.organizationId ?? null, chat.chatId, 'user', text, null, {
          requestId: input.requestId,
          sourceUrl,
          attachments,
        })
        .then((stored) => stored && update(chatId, (c) => adoptStored(c, input.requestId, 'user', stored)));
      if (existing.length) {
        await Promise.all(
          existing.map((target) =>
            sendToSeparateChat(deps.store.getChat(target.uiChatId) ? target.uiChatId : target.chatId, text, attachments).catch(
              (error) => deps.log('[CommandInput] Error in separate agent chat:', error),
            ),
          ),
        );
      } else {
        update(chatId, (c) => ({ ...c, roundtableSeparateTargets: targets }));
        const earlier = deps.store.getChat(chatId)?.messages ?? [];
        await Promise.all(
          participants.map((agent, index) =>
            openSeparateChat(text, agent, earlier, { chatId: targets[index].chatId, title: cardTitle(displayText(text, attachments)), attachments }),
          ),
        );
      }
      const notice = t(language, SEPARATE_FORWARD_NOTICE);
      const noticeId = stableRequestId('roundtable-separate-forward', userId(), chat.chatId, text, attachmentSignature(attachments));
      update(chatId, (c) => ({
        ...c,
        status: 'ready',
        response: notice,
        summary: notice,
        messages: [...c.messages, pelkoNotice(notice, noticeId, sourceUrl, c.backendConversationId)],
      }));
      void deps.bridge
        .storeMessage(chat.chatTitle, chat.organizationId ?? null, chat.chatId, 'assistant', notice, null, { requestId: noticeId, sourceUrl })
        .then((stored) => stored && update(chatId, (c) => adoptStored(c, noticeId, 'assistant', stored)));
      return;
    }

    const stored = await deps.bridge.storeMessage(chat.chatTitle, chat.organizationId ?? null, chat.chatId, 'user', text, null, {
      requestId: input.requestId,
      attachments,
    });
    if (stored) update(chatId, (c) => adoptStored(c, input.requestId, 'user', stored));
    if (!participants.length) {
      failFollowUp(t(language, SELECT_AGENTS_FOLLOW_UP));
      return;
    }
    update(chatId, (c) => ({ ...c, status: 'pending', responses: slotsFor(participants) }));
    const current = deps.store.getChat(chatId) ?? chat;
    await runRound({
      chatId,
      requestText: text,
      messages: input.messages,
      participants,
      conversationId: current.backendConversationId,
      threadKey: chat.chatId,
      edit: input.edit ?? null,
    });
  }

  return {
    syncAwaiting,
    chooseParticipants,
    toggle,
    startRoundtable,
    runRound,
    continueRoundtable,
    openSeparateChat,
    sendToSeparateChat,
  };
}

export type Roundtable = ReturnType<typeof createRoundtable>;
