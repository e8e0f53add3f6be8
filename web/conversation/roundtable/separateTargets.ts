// The separate agent chats of an "Ask separately" Roundtable and the marker
// that records them on its messages.
import { encodeSeparatePayload } from '../chats/chatFormats';
import type { AgentEntry, Chat, ChatMessage, SeparateTarget } from '../chats/types';
import { adoptStored } from '../sending/chatBridge';
import { numericAgentId } from './consensus';
import type { RoundtableDeps } from './roundtableTypes';

export function separatePayloadFor(participants: readonly AgentEntry[], targets: readonly SeparateTarget[]): string {
  const byEntry = new Map(participants.map((a) => [a.id, a]));
  return encodeSeparatePayload({
    selectedAgentBackendIds: participants.map(numericAgentId),
    targets: targets.flatMap((target) => {
      const agent = byEntry.get(target.agentId);
      return agent ? [{ agentBackendId: numericAgentId(agent), threadId: target.chatId }] : [];
    }),
  });
}

/** A fresh chat id per participant. */
export function newTargets(deps: RoundtableDeps, participants: readonly AgentEntry[]): SeparateTarget[] {
  return participants.map((agent) => {
    const id = deps.newChatId();
    return { agentId: agent.id, chatId: id, uiChatId: id };
  });
}

/** A notice of the Roundtable itself, written by Pelko. */
export function pelkoNotice(
  deps: RoundtableDeps,
  text: string,
  requestId: string,
  sourceUrl: string | null,
  conversationId: number | null,
): ChatMessage {
  return {
    role: 'assistant',
    text,
    timestamp: deps.formatTime(deps.now()),
    kind: 'text',
    backendAgentName: 'Pelko',
    backendRequestId: requestId,
    backendConversationId: conversationId,
    sourceUrl,
  };
}

/** Stores a message of the Roundtable chat and adopts the stored ids. */
export function storeOnBridge(
  deps: RoundtableDeps,
  chat: Chat,
  role: 'user' | 'assistant',
  text: string,
  options: { requestId: string; sourceUrl?: string | null; attachments?: ChatMessage['attachments'] },
): void {
  void deps.bridge
    .storeMessage(chat.chatTitle, chat.organizationId ?? null, chat.chatId, role, text, null, options)
    .then((stored) => stored && deps.store.updateChat(chat.id, (c) => adoptStored(c, options.requestId, role, stored)));
}
