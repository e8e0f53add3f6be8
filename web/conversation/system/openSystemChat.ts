// Opening a scripted chat: reuse the flow's chat when one exists, else create
// it (replacing any other chat of the same flow) and put it at the end.
import type { ChatStore } from '../chats/chatStore';
import { PSEUDO_TARGETS, type Chat } from '../chats/types';
import type { SystemFlowContext, SystemFlowDefinition, SystemFlowRegistry } from './systemFlows';

export interface SystemChatEnvironment {
  now(): number;
  /** A new random base-36 token. */
  newId(): string;
  /** The local time as two-digit hour and minute. */
  stamp(): string;
  context(): SystemFlowContext;
}

export function buildSystemChat(flow: SystemFlowDefinition, query: string, env: SystemChatEnvironment): Chat {
  const id = env.newId();
  const now = env.now();
  const ctx = env.context();
  const text = flow.flowText(query, ctx);
  const stamp = env.stamp();
  return {
    id,
    chatId: id,
    chatTitle: 'Pelko',
    title: flow.chatTitle(query, ctx),
    query,
    response: text,
    status: 'ready',
    model: PSEUDO_TARGETS.pelko,
    agentId: 'pelko',
    organizationName: 'Pelko',
    backendConversationId: null,
    backendGroupId: null,
    backendContactId: null,
    targetType: 'auth',
    ...(flow.recordsFlowName === false ? {} : { pelkoFlow: flow.kind }),
    unreadCount: 0,
    createdAt: now,
    updatedAt: now,
    messages: [
      { role: 'user', text: query, timestamp: stamp },
      { role: 'assistant', text, timestamp: stamp, kind: 'text', backendAgentName: 'Pelko' },
    ],
  };
}

/** Returns the id of the chat to open, or null for an unknown flow. */
export function openSystemChat(
  store: ChatStore,
  registry: SystemFlowRegistry,
  kind: string,
  query: string,
  env: SystemChatEnvironment,
): string | null {
  const flow = registry.get(kind);
  if (!flow) return null;
  const existing = store.getChats().find((chat) => registry.flowOf(chat) === flow);
  if (existing) return existing.id;
  const chat = buildSystemChat(flow, query, env);
  store.removeChats((other) => registry.flowOf(other) === flow);
  store.appendChat(chat);
  return chat.id;
}

/** Randomly generated base-36 token for new chat ids. */
export function randomToken(random: () => number = Math.random): string {
  return `${random().toString(36).slice(2, 10)}${Date.now().toString(36)}`;
}

export function timeStamp(date: Date): string {
  return `${String(date.getHours()).padStart(2, '0')}:${String(date.getMinutes()).padStart(2, '0')}`;
}
