// The few outside effects the shared answer steps need; both the sending
// engine and the Roundtable hand theirs in.
import type { ChatStore } from '../../chats/chatStore';
import type { Logger } from '../../chats/effects';
import type { AnswerChime, AnswerReader } from '../answerSignals';
import type { ConversationApi } from '../conversationApi';
import type { RoutingConfig } from '../engineTypes';
import type { LiveAnswers } from '../liveAnswers';
import type { ChatRequestRegistry } from '../requestRegistry';

export interface AnswerDeps {
  store: ChatStore;
  api: ConversationApi;
  /** Shared by every flow, so that stopping a chat reaches all its requests. */
  registry: ChatRequestRegistry;
  view: { isMounted(): boolean; isOpenVisible(chatId: string): boolean };
  config(): RoutingConfig;
  translate(language: string, key: string, values?: Record<string, unknown>): string;
  now(): number;
  formatTime(epochMs: number): string;
  chime: AnswerChime;
  reader: AnswerReader;
  log: Logger;
  markReadLocally(conversationId: number): void;
  /** Where answers grow while they are written; without it they arrive whole. */
  live?: LiveAnswers;
}
