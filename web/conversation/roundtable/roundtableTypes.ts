// What the Roundtable is given, and what its round and separate chats take.
import type { StorageLike } from '../chats/effects';
import type { AgentEntry, Attachment, ChatMessage } from '../chats/types';
import type { ChatBridge, SignedInUser } from '../sending/chatBridge';
import type { CompletionMessage } from '../sending/completion';
import type { ChatRequestRegistry } from '../sending/requestRegistry';
import type { AnswerDeps } from '../sending/steps/answerDeps';

export interface RoundtableDeps extends AnswerDeps {
  bridge: ChatBridge;
  currentUser(): SignedInUser | null;
  consensusPrompt(): string;
  storage: StorageLike;
  view: {
    isMounted(): boolean;
    isOpenVisible(chatId: string): boolean;
    openChat(chatId: string, options?: { expanded?: boolean }): void;
  };
  interfaceLanguage(): string;
  notifyError(text: string): void;
  newChatId(): string;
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
