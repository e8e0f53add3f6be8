// The separate agent chats of a Roundtable: opening one for a participant, and
// sending a forwarded message into one that exists.
import { detectLanguage } from '../../i18n/detectLanguage';
import { attachmentSignature, usableAttachments } from '../chats/attachments';
import { cardTitle } from '../chats/chatText';
import { stableRequestId } from '../chats/stableRequestId';
import type { AgentEntry, Attachment, Chat, ChatMessage } from '../chats/types';
import { userIdText, type ThreadBinding } from '../sending/chatBridge';
import { contentOf, conversationContent } from '../sending/completion';
import { MISSING_ROUTING, NOTHING_TO_FORWARD, SEPARATE_NOT_FOUND, SEPARATE_ROUTING_MISSING } from './consensus';
import type { RoundtableDeps, SeparateChatOptions } from './roundtableTypes';
import { askSeparateAgent } from './separateAsk';

function withAnnotations(deps: RoundtableDeps, message: ChatMessage, earlier: readonly ChatMessage[]) {
  const block = deps.annotationsBlock?.(earlier) ?? '';
  return contentOf({ ...message, text: block ? `${message.text}${block}` : message.text });
}

function userMessageOf(deps: RoundtableDeps, text: string, attachments: Attachment[], requestId: string, conversationId: number | null, senderId: number | null): ChatMessage {
  return {
    role: 'user',
    text,
    timestamp: deps.formatTime(deps.now()),
    attachments: attachments.length ? attachments : null,
    backendRequestId: requestId,
    backendConversationId: conversationId,
    backendSenderId: senderId,
  };
}

export async function openSeparateChat(
  deps: RoundtableDeps,
  text: string,
  agent: AgentEntry,
  sourceMessages: readonly ChatMessage[],
  options: SeparateChatOptions = {},
): Promise<string | null> {
  const attachments = usableAttachments(options.attachments);
  const shown = text || attachments.map((a) => a.name ?? '').filter(Boolean).join(', ');
  const language = text ? detectLanguage(text) : deps.interfaceLanguage();
  if (!shown) {
    deps.notifyError(deps.translate(language, NOTHING_TO_FORWARD));
    return null;
  }
  if (agent.organizationId == null || !Number.isFinite(agent.agentId)) {
    deps.notifyError(deps.translate(language, MISSING_ROUTING));
    return null;
  }
  const id = options.chatId || deps.newChatId();
  const title = options.title || cardTitle(shown);
  const requestId = stableRequestId('forward', userIdText(deps.currentUser()), id, text, attachmentSignature(attachments));
  let binding: ThreadBinding | null = null;
  try {
    binding = await deps.bridge.bindThread(agent.name, agent.organizationId, id);
  } catch (error) {
    deps.log('[CommandInput] Failed to bootstrap forward chat conversation:', error);
  }
  const now = deps.now();
  const userMessage = userMessageOf(deps, text, attachments, requestId, binding?.conversationId ?? null, binding?.contactId ?? null);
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
  await askSeparateAgent(deps, { chatId: id, agent, requestId, language, text }, [withAnnotations(deps, userMessage, sourceMessages)], {
    logLine: 'Error in forward chat:',
    toast: true,
  });
  return id;
}

async function bindSeparateChat(deps: RoundtableDeps, chat: Chat, organizationId: number): Promise<void> {
  try {
    const binding = await deps.bridge.bindThread(chat.chatTitle, chat.organizationId ?? organizationId, chat.chatId);
    deps.store.updateChat(chat.id, (c) => ({
      ...c,
      backendConversationId: c.backendConversationId ?? binding.conversationId,
      backendGroupId: c.backendGroupId ?? binding.groupId,
      backendContactId: c.backendContactId ?? binding.contactId,
    }));
  } catch (error) {
    deps.log('[CommandInput] Failed to bootstrap separate chat conversation:', error);
  }
}

export async function sendToSeparateChat(
  deps: RoundtableDeps,
  separateChatId: string,
  text: string,
  attachmentsIn?: readonly Attachment[] | null,
): Promise<void> {
  const chat = deps.store.getChat(separateChatId);
  const language = text ? detectLanguage(text) : deps.interfaceLanguage();
  if (!chat) throw new Error(deps.translate(language, SEPARATE_NOT_FOUND));
  const agents = deps.config().agents;
  const agent =
    agents.find((a) => a.id === chat.model?.id && Number.isFinite(a.agentId)) ??
    agents.find((a) => a.agentId === chat.pelkoAgentId && a.organizationId === chat.organizationId);
  if (!agent) throw new Error(deps.translate(language, SEPARATE_ROUTING_MISSING));
  const attachments = usableAttachments(attachmentsIn);
  const user = userIdText(deps.currentUser());
  const requestId = stableRequestId('separate', user, chat.chatId, chat.messages.length, text, attachmentSignature(attachments));
  await bindSeparateChat(deps, chat, agent.organizationId);
  const current = deps.store.getChat(separateChatId) ?? chat;
  const userMessage = userMessageOf(deps, text, attachments, requestId, current.backendConversationId, current.backendContactId);
  const earlier = current.messages;
  deps.store.updateChat(separateChatId, (c) => ({ ...c, status: 'pending', messages: [...c.messages, userMessage] }));
  const messages = [...conversationContent(earlier), withAnnotations(deps, userMessage, earlier)];
  await askSeparateAgent(deps, { chatId: separateChatId, agent, requestId, language, text }, messages, {
    logLine: '[CommandInput] Error in separate agent chat:',
    toast: false,
  });
}
