// What a text sent inside a system chat or a support thread does: the flow's
// plain reply, the invitation and feedback requests, and messages written to
// the product team. A failed request never removes the user's message.
import { detectLanguage } from '../../i18n/detectLanguage';
import { attachmentSignature, usableAttachments } from '../chats/attachments';
import type { ChatStore } from '../chats/chatStore';
import type { Logger } from '../chats/effects';
import { stableRequestId } from '../chats/stableRequestId';
import { PSEUDO_TARGETS, type Attachment, type Chat, type ChatMessage } from '../chats/types';
import { readStoredMessage, userIdText, type SignedInUser } from '../sending/chatBridge';
import type { FollowUpInput } from '../sending/sendingController';
import { FEEDBACK_FLOW, INVITE_FLOW } from './productFlows';
import type { SystemFlowContext, SystemFlowRegistry } from './systemFlows';

export interface SystemApi {
  invite(projectId: number, login: string): Promise<unknown>;
  feedback(body: { feedback: string; organizationId: number | null; language: string; pageUrl: string; source: 'pelko-command' }): Promise<unknown>;
  storeMessage(
    conversationId: number,
    body: { sendTime: string; text: string; senderId: number; requestId: string; agentId: null; sourceUrl: null; attachments: Attachment[] | null },
  ): Promise<unknown>;
  markRead(conversationId: number, groupId: number): Promise<unknown>;
}

export interface SystemActionDeps {
  store: ChatStore;
  registry: SystemFlowRegistry;
  api: SystemApi;
  context(): SystemFlowContext;
  currentUser(): SignedInUser | null;
  pageUrl(): string;
  notifyError(text: string): void;
  notifySuccess(text: string): void;
  /** Clears the chat's draft and attachments. */
  clearDraft(chatId: string): void;
  /** Switches the sign-in form of a chat to "login". */
  showLogin(chatId: string): void;
  isOpenVisible(chatId: string): boolean;
  markReadLocally(conversationId: number): void;
  now(): number;
  stamp(): string;
  log: Logger;
}

const numberOrNull = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) ? value : null);

export function createSystemActions(deps: SystemActionDeps) {
  const tr = (key: string, values?: Record<string, unknown>) => {
    const ctx = deps.context();
    return ctx.translate(ctx.interfaceLanguage, key, values);
  };
  const user = (text: string, attachments?: readonly Attachment[] | null): ChatMessage => ({
    role: 'user',
    text,
    timestamp: deps.stamp(),
    ...(attachments?.length ? { attachments: [...attachments] } : {}),
  });
  const assistant = (text: string): ChatMessage => ({
    role: 'assistant',
    text,
    timestamp: deps.stamp(),
    kind: 'text',
    backendAgentName: 'Pelko',
  });

  function reply(chatId: string, text: string, answer: string): void {
    deps.clearDraft(chatId);
    deps.store.updateChat(chatId, (c) => ({
      ...c,
      status: 'ready',
      updatedAt: deps.now(),
      messages: [...c.messages, user(text), assistant(answer)],
    }));
  }

  /** Appends the user's text and a placeholder answer that `settle` later replaces. */
  function begin(chatId: string, text: string, placeholder: string) {
    deps.clearDraft(chatId);
    let index = -1;
    deps.store.updateChat(chatId, (c) => {
      index = c.messages.length + 1;
      return { ...c, status: 'pending', updatedAt: deps.now(), messages: [...c.messages, user(text), assistant(placeholder)] };
    });
    return (answer: string, change: (chat: Chat) => Chat = (c) => c) =>
      deps.store.updateChat(chatId, (c) => {
        const messages = c.messages.slice();
        if (messages[index]?.role === 'assistant' && messages[index].text === placeholder) messages[index] = assistant(answer);
        return change({ ...c, status: 'ready', updatedAt: deps.now(), messages });
      });
  }

  async function invite(chatId: string, email: string): Promise<void> {
    const projectId = deps.context().projectId;
    if (projectId == null) return;
    const settle = begin(chatId, email, tr('Inviting {email}...', { email }));
    try {
      const answer = (await deps.api.invite(projectId, email)) as { message?: unknown } | null;
      const text = typeof answer?.message === 'string' && answer.message ? answer.message : tr('Invitation sent to {email}', { email });
      settle(text);
      deps.notifySuccess(text);
    } catch (error) {
      const text = error instanceof Error && error.message ? error.message : tr('Failed to send invite.');
      settle(text);
      deps.notifyError(text);
    }
  }

  async function feedback(chatId: string, text: string): Promise<void> {
    const ctx = deps.context();
    const settle = begin(chatId, text, tr('Sending feedback...'));
    try {
      const answer = ((await deps.api.feedback({
        feedback: text,
        organizationId: ctx.projectId ?? null,
        language: ctx.interfaceLanguage,
        pageUrl: deps.pageUrl(),
        source: 'pelko-command',
      })) ?? {}) as Record<string, unknown>;
      const conversationId = numberOrNull(answer.supportConversationId);
      const groupId = numberOrNull(answer.supportGroupId);
      const contactId = numberOrNull(answer.supportContactId);
      if (conversationId !== null && groupId !== null && contactId !== null) {
        const name = typeof answer.supportConversationName === 'string' ? answer.supportConversationName.trim() : '';
        const userIndex = (deps.store.getChat(chatId)?.messages.length ?? 2) - 2;
        settle(tr('Thanks. I saved your feedback and opened a support thread here. You can keep replying in this chat.'), (c) => {
          const messages = c.messages.slice();
          if (messages[userIndex]?.role === 'user') {
            messages[userIndex] = {
              ...messages[userIndex],
              backendConversationId: conversationId,
              backendMessageId: numberOrNull(answer.supportMessageId),
              backendSenderId: contactId,
              backendSendTime: typeof answer.supportMessageSendTime === 'string' ? answer.supportMessageSendTime : null,
            };
          }
          return {
            ...c,
            messages,
            targetType: 'support',
            pelkoFlow: undefined,
            model: PSEUDO_TARGETS.auto,
            agentId: 'support',
            ...(name ? { chatTitle: name, title: name } : {}),
            backendConversationId: conversationId,
            backendGroupId: groupId,
            backendContactId: contactId,
          };
        });
      } else {
        settle(tr('Thanks. I saved your feedback and passed it to the team.'));
      }
      deps.notifySuccess(tr('Feedback sent'));
    } catch (error) {
      const message = error instanceof Error && error.message ? error.message : tr('Failed to send feedback.');
      settle(message);
      deps.notifyError(message);
    }
  }

  /** A message to the product team in a support thread. */
  async function supportMessage(chat: Chat, text: string, attachmentsIn?: readonly Attachment[] | null): Promise<void> {
    const signedInUser = deps.currentUser();
    if (!signedInUser) {
      deps.notifyError(tr('Log in to send feedback.'));
      return;
    }
    if (chat.backendConversationId == null || chat.backendContactId == null) {
      deps.notifyError(tr('Support chat is still loading. Try again in a moment.'));
      return;
    }
    const attachments = usableAttachments(attachmentsIn);
    const requestId = stableRequestId(
      'support',
      userIdText(signedInUser),
      chat.chatId || chat.backendConversationId,
      text,
      attachmentSignature(attachments),
    );
    const conversationId = chat.backendConversationId;
    const contactId = chat.backendContactId;
    deps.store.updateChat(chat.id, (c) => ({
      ...c,
      updatedAt: deps.now(),
      messages: [
        ...c.messages,
        { ...user(text, attachments), backendRequestId: requestId, backendConversationId: conversationId, backendSenderId: contactId },
      ],
    }));
    deps.clearDraft(chat.id);
    try {
      const stored = readStoredMessage(
        await deps.api.storeMessage(conversationId, {
          sendTime: new Date(deps.now()).toISOString(),
          text,
          senderId: contactId,
          requestId,
          agentId: null,
          sourceUrl: null,
          attachments: attachments.length ? attachments : null,
        }),
      );
      deps.store.updateChat(chat.id, (c) => ({
        ...c,
        messages: c.messages.map((m) =>
          m.role === 'user' && m.backendRequestId === requestId
            ? { ...m, backendMessageId: stored.id, backendSendTime: stored.sendTime, backendConversationId: stored.conversationId ?? conversationId }
            : m,
        ),
      }));
      if (deps.isOpenVisible(chat.id)) {
        deps.markReadLocally(conversationId);
        if (chat.backendGroupId != null) {
          deps.api.markRead(conversationId, chat.backendGroupId).catch((error) => deps.log('[CommandInput] Failed to mark chat-message conversation read:', error));
        }
      }
    } catch (error) {
      const message = error instanceof Error && error.message ? error.message : tr('Failed to send feedback.');
      deps.store.updateChat(chat.id, (c) => ({ ...c, messages: [...c.messages, assistant(message)] }));
      deps.notifyError(message);
    }
  }

  /** Follow-ups in system chats and support threads (the sending engine's hand-off). */
  function handleFollowUp(chat: Chat, input: FollowUpInput): void {
    const text = input.text.trim();
    const ctx = deps.context();
    if (chat.targetType === 'support') {
      void supportMessage(chat, text, input.attachments);
      return;
    }
    if (chat.pelkoFlow === 'sharedMessage' && !ctx.signedIn) {
      deps.clearDraft(chat.id);
      deps.store.updateChat(chat.id, (c) => ({
        ...c,
        targetType: 'auth',
        pelkoFlow: 'sharedMessage',
        status: 'ready',
        messages: [
          ...c.messages,
          user(text),
          assistant(ctx.translate(detectLanguage(text), 'To continue this conversation, please log in or register below.')),
        ],
      }));
      deps.showLogin(chat.id);
      return;
    }
    const flow = deps.registry.flowOf(chat);
    if (!flow?.answer) return;
    const answer = flow.answer(chat, text, ctx);
    if (answer.type === 'refuse') deps.notifyError(answer.notice);
    else if (answer.type === 'reply') reply(chat.id, text, answer.text);
    else if (flow.kind === INVITE_FLOW) void invite(chat.id, text);
    else if (flow.kind === FEEDBACK_FLOW) void feedback(chat.id, text);
  }

  return { handleFollowUp, invite, feedback, supportMessage };
}

export type SystemActions = ReturnType<typeof createSystemActions>;
