// What the sending engine is given and what its entry points take.
import type { ChatStore } from '../chats/chatStore';
import type { Logger } from '../chats/effects';
import type { PinPersister } from '../chats/pins';
import type { AgentEntry, Attachment, Chat, ChatMessage } from '../chats/types';
import type { AnswerChime, AnswerReader } from './answerSignals';
import type { InstructionOf } from './autoRouting';
import type { ChatBridge, SignedInUser } from './chatBridge';
import type { CompletionMessage } from './completion';
import type { ConversationApi } from './conversationApi';
import type { DuplicateGuard } from './duplicateGuard';
import type { LiveAnswers } from './liveAnswers';
import type { ChatRequestRegistry } from './requestRegistry';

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
  /** Where answers grow while they are written; without it they arrive whole. */
  live?: LiveAnswers;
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
