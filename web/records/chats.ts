// The records of the chat list. Field names are the JSON keys of the local
// cache and of the history restore, so renaming one loses stored data.
import type { ChatModel } from './targets';

export interface Attachment {
  url: string;
  name?: string;
  size?: number;
  kind?: string;
  contentType?: string;
  [field: string]: unknown;
}

export interface Annotation {
  id: string;
  quote: string;
  comment?: string;
  createdAt: string;
  authorLabel: string;
  role: string;
  quoteStart: number;
  quoteEnd: number;
}

export type MessageRole = 'user' | 'assistant';

/**
 * What made a request fail, kept with the answer it left so the view can show
 * the facts apart from the sentence. `code` is the account service's error
 * code, "transport" when the service could not be reached, else "unknown".
 */
export interface MessageFailure {
  code: string;
  /** The account service's HTTP status. */
  status?: number;
  agentName?: string;
  /** The model provider's own HTTP status and words. */
  providerStatus?: number;
  providerMessage?: string;
  /** The service's own particulars of the failure. */
  reason?: string;
  /** The host bridge's kind of a transport failure. */
  transportKind?: string;
}

/** The fields a version snapshot holds; applying a version overwrites exactly these. */
export interface MessageVersion {
  role: MessageRole;
  text: string;
  timestamp: string;
  kind: 'text' | 'paywall' | null;
  status: 'pending' | 'error' | null;
  backendRequestId: string | null;
  backendSendTime: string | null;
  backendConversationId: number | null;
  backendMessageId: number | null;
  backendSenderId: number | null;
  backendAgentId: number | null;
  backendAgentName: string | null;
  creditsCharged: number | null;
  sourceUrl: string | null;
  reaction: '👍' | '👎' | null;
  reactionComment: string | null;
  attachments: Attachment[] | null;
  /** Absent in snapshots stored before failures were kept. */
  failure?: MessageFailure | null;
}

/** The request id suffix under which the service keeps what was written of an answer that broke off. */
export const INTERRUPTED_SUFFIX = ':interrupted';

/** What was written of an answer that never finished: shown, but not the agent's answer. */
export function isInterruptedAnswer(message: Pick<ChatMessage, 'role' | 'interrupted' | 'backendRequestId'>): boolean {
  return message.role === 'assistant' && (message.interrupted === true || (message.backendRequestId ?? '').endsWith(INTERRUPTED_SUFFIX));
}

/** The messages without the broken-off answers at their end. */
export function withoutTrailingInterrupted<T extends Pick<ChatMessage, 'role' | 'interrupted' | 'backendRequestId'>>(messages: readonly T[]): readonly T[] {
  let end = messages.length;
  while (end > 0 && isInterruptedAnswer(messages[end - 1])) end -= 1;
  return end === messages.length ? messages : messages.slice(0, end);
}

export interface ChatMessage {
  role: MessageRole;
  text: string;
  timestamp: string;
  kind?: 'text' | 'paywall' | null;
  status?: 'pending' | 'error' | null;
  backendRequestId?: string | null;
  backendSendTime?: string | null;
  backendConversationId?: number | null;
  backendMessageId?: number | null;
  backendSenderId?: number | null;
  backendAgentId?: number | null;
  backendAgentName?: string | null;
  creditsCharged?: number | null;
  sourceUrl?: string | null;
  reaction?: '👍' | '👎' | null;
  reactionComment?: string | null;
  attachments?: Attachment[] | null;
  /** Set on the answer a failed request left (with `status` "error"). */
  failure?: MessageFailure | null;
  /** The answer was drawn as it was written, so it lands without the letter reveal. */
  streamed?: boolean;
  /** What was written of an answer before it was stopped or its request failed. */
  interrupted?: boolean;
  /** The service's notes on how the question was read, shown under the answer. */
  notices?: string[];
  annotations?: Annotation[];
  editGroupId?: string;
  editVersions?: MessageVersion[];
  editVersionIndex?: number;
}

export interface RoundtableResponse {
  modelId: string;
  modelName: string;
  providerName: string;
  text: string;
  status: 'pending' | 'ready' | 'error';
  creditsCharged?: number | null;
  backendConversationId?: number | null;
  backendMessageId?: number | null;
  backendAgentId?: number | null;
  backendSendTime?: string | null;
}

export interface SelectionInfo {
  selectedModels: Array<{
    id: number;
    name: string;
    provider: string;
    organizationName?: string;
    prompt: string | null;
  }>;
  selectionLog: string;
  totalAvailable: number;
  totalSelected: number;
}

export interface SeparateTarget {
  agentId: string;
  chatId: string;
  uiChatId: string;
}

export interface ShareMeta {
  shareId: string;
  sharedAt: string;
  url: string;
  isReadonly: boolean;
  source: 'owner' | 'link';
  openHtmlPreviewFullscreen?: boolean;
}

export type TargetType = 'agent' | 'auto' | 'all' | 'support' | 'auth';

export interface Chat {
  id: string;
  chatId: string;
  chatTitle: string;
  title: string;
  query: string;
  response?: string;
  summary?: string;
  responses?: RoundtableResponse[];
  status: 'pending' | 'ready';
  model: ChatModel;
  agentId: string;
  organizationId?: number | null;
  organizationName?: string | null;
  pelkoAgentId?: number | null;
  backendConversationId: number | null;
  backendGroupId: number | null;
  backendContactId: number | null;
  targetType: TargetType;
  pelkoFlow?: string;
  unreadCount: number;
  createdAt: number;
  updatedAt: number;
  messages: ChatMessage[];
  routingExplanation?: string | null;
  routingLanguage?: string;
  routingDetails?: string;
  routingExpanded?: boolean;
  selectionInfo?: SelectionInfo;
  roundtableSelectedAgentIds?: string[];
  roundtableAwaitingStart?: boolean;
  roundtableMode?: 'final' | 'separate';
  roundtableSeparateTargets?: SeparateTarget[];
  shareMeta?: ShareMeta;
}

/** A charge counts only as a finite number above 0, rounded. */
export function creditsOf(value: unknown): number | null {
  return typeof value === 'number' && Number.isFinite(value) && value > 0 ? Math.round(value) : null;
}
