// Turns stored conversations back into chats: grouping of Roundtable worker
// threads, duplicate collapse, unread counts, Roundtable facts, the awaiting
// state and the order. Pure and free of page objects, so it runs in a worker.
import { detectLanguage } from '../../i18n/detectLanguage';
import {
  decodeFeedbackMarker,
  decodeSeparatePayload,
  isRoutingLeak,
  isSupportExternalId,
  roundtableBaseThread,
  threadKeyOf,
  type SeparatePayload,
} from '../chats/chatFormats';
import { normalizeSearch } from '../chats/chatOrder';
import { cardTitle, formatMessageTime } from '../chats/chatText';
import type { RoundtableMode } from '../chats/roundtableStorage';
import {
  isInterruptedAnswer,
  PSEUDO_TARGETS,
  withoutTrailingInterrupted,
  type AgentEntry,
  type Chat,
  type ChatMessage,
  type ChatModel,
  type SelectionInfo,
  type SeparateTarget,
  type TargetType,
} from '../chats/types';
import { creditsKey, parseTime, type CreditsMap, type HistoryConversation, type HistoryMessage } from './historyRecords';
import { AWAITING_WINDOW_MS, type RestoreAgent, type RestoreInput } from './restoreInput';

export { AWAITING_WINDOW_MS, restoreAgentOf, type RestoreAgent, type RestoreInput } from './restoreInput';
export const DUPLICATE_WINDOW_MS = 30_000;
export const STARTED_SELECTION_LOG = 'Roundtable participants contributed to this discussion.';
export const AUTO_CHOOSING_TEXT = 'Auto is choosing the most relevant enabled agent for this request.';

const sendMs = (m: ChatMessage) => parseTime(m.backendSendTime);
const textKey = (text: string) => normalizeSearch(text);

/**
 * Walking in order, a message repeating the previous kept one (same role, same
 * normalized text) within 30 s, or with either time unknown, replaces it only
 * when it carries more attachments.
 */
export function collapseDuplicates(messages: readonly ChatMessage[]): ChatMessage[] {
  const kept: ChatMessage[] = [];
  for (const message of messages) {
    const previous = kept[kept.length - 1];
    if (previous && previous.role === message.role && textKey(previous.text) === textKey(message.text)) {
      const a = sendMs(previous);
      const b = sendMs(message);
      if (a === null || b === null || Math.abs(b - a) < DUPLICATE_WINDOW_MS) {
        if ((message.attachments?.length ?? 0) > (previous.attachments?.length ?? 0)) kept[kept.length - 1] = message;
        continue;
      }
    }
    kept.push(message);
  }
  return kept;
}

/** Answers the user has not seen: after the read time, or the service's count capped by the answers. */
export function unreadOf(
  messages: readonly ChatMessage[],
  lastReadAt: string | null,
  localReadAt: string | null | undefined,
  serviceUnread: number,
): number {
  const answers = messages.filter((m) => m.role === 'assistant');
  const readTimes = [parseTime(lastReadAt), parseTime(localReadAt)].filter((t): t is number => t !== null);
  if (readTimes.length) {
    const readAt = Math.max(...readTimes);
    return answers.filter((m) => {
      const sent = sendMs(m);
      return sent === null || sent > readAt;
    }).length;
  }
  return Math.max(0, Math.min(answers.length, serviceUnread || 0));
}

/** The last message is the user's, sent at most 15 minutes ago (or at an unknown time). */
export function awaitsReply(messages: readonly ChatMessage[], now: number): boolean {
  // An answer that broke off still leaves its question waiting.
  const last = withoutTrailingInterrupted(messages).at(-1);
  if (!last || last.role !== 'user') return false;
  const sent = sendMs(last);
  return sent === null || now - sent <= AWAITING_WINDOW_MS;
}

interface AgentIndex {
  byNumericId: Map<number, RestoreAgent>;
  byName: Map<string, RestoreAgent>;
}

function indexAgents(agents: readonly RestoreAgent[]): AgentIndex {
  const byNumericId = new Map<number, RestoreAgent>();
  const byName = new Map<string, RestoreAgent>();
  for (const agent of agents) {
    if (Number.isFinite(agent.agentId) && !byNumericId.has(agent.agentId)) byNumericId.set(agent.agentId, agent);
    const name = agent.name?.trim().toLowerCase();
    if (name && !byName.has(name)) byName.set(name, agent);
  }
  return { byNumericId, byName };
}

function mapMessage(
  raw: HistoryMessage,
  conversation: HistoryConversation,
  index: AgentIndex,
  credits: CreditsMap,
  locale: string | undefined,
): ChatMessage {
  const role = raw.senderId !== null && raw.senderId === conversation.contactId ? 'user' : 'assistant';
  const sent = parseTime(raw.sendTime);
  const conversationId = raw.conversationId ?? conversation.conversationId;
  const message: ChatMessage = {
    role,
    text: raw.text,
    timestamp: sent === null ? '' : formatMessageTime(sent, locale),
    backendRequestId: raw.requestId,
    backendSendTime: raw.sendTime,
    backendConversationId: conversationId,
    backendMessageId: raw.id,
    backendSenderId: raw.senderId,
    backendAgentId: raw.agentId,
    sourceUrl: raw.sourceUrl,
    attachments: raw.attachments.length ? raw.attachments : null,
  };
  if (role === 'assistant') {
    const known = raw.agentId !== null ? index.byNumericId.get(raw.agentId) : undefined;
    message.kind = 'text';
    if (isInterruptedAnswer(message)) Object.assign(message, { interrupted: true, streamed: true });
    message.backendAgentName = known ? known.name : raw.agentId !== null ? `Agent #${raw.agentId}` : null;
    message.creditsCharged =
      raw.creditsCharged ?? (raw.requestId ? (credits[creditsKey(conversation.conversationId, raw.requestId)] ?? null) : null);
  }
  return message;
}

function byTime<T extends { sentAt: number | null }>(a: T, b: T): number {
  return (a.sentAt ?? 0) - (b.sentAt ?? 0);
}

function orderedMessages(
  conversation: HistoryConversation,
  index: AgentIndex,
  credits: CreditsMap,
  locale: string | undefined,
): ChatMessage[] {
  return conversation.messages
    .filter((m) => !isRoutingLeak(m.text))
    .map((raw) => ({ message: mapMessage(raw, conversation, index, credits, locale), sentAt: parseTime(raw.sendTime) }))
    .sort(byTime)
    .map(({ message }) => message);
}

/** The earliest message a Roundtable's workers received from their own contact. */
function recoveredQuestion(workers: readonly HistoryConversation[]): HistoryMessage | null {
  let best: { message: HistoryMessage; sentAt: number | null } | null = null;
  for (const worker of workers) {
    for (const message of worker.messages) {
      if (message.senderId === null || message.senderId !== worker.contactId) continue;
      if (!message.text && !message.attachments.length) continue;
      const sentAt = parseTime(message.sendTime);
      if (!best || (sentAt ?? 0) < (best.sentAt ?? 0)) best = { message, sentAt };
    }
  }
  return best?.message ?? null;
}

function insertByTime(messages: readonly ChatMessage[], message: ChatMessage): ChatMessage[] {
  const at = sendMs(message) ?? 0;
  const index = messages.findIndex((m) => (sendMs(m) ?? 0) > at);
  const next = messages.slice();
  next.splice(index < 0 ? next.length : index, 0, message);
  return next;
}

function kindOfName(name: string): TargetType {
  const lower = name.trim().toLowerCase();
  if (lower.startsWith('consensus')) return 'all';
  if (lower.startsWith('auto')) return 'auto';
  return 'agent';
}

function separatePayloadOf(messages: readonly ChatMessage[]): SeparatePayload | null {
  for (const message of messages) {
    const payload = decodeSeparatePayload(message.sourceUrl);
    if (payload) return payload;
  }
  return null;
}

interface Participant {
  agentId: number | null;
  name: string;
}

function participantsOf(answers: readonly ChatMessage[], payload: SeparatePayload | null, index: AgentIndex): Participant[] {
  // With several answers the last one is the master's summary.
  const contributing = answers.length > 1 ? answers.slice(0, -1) : answers;
  let list: Participant[] = contributing
    .filter((m) => m.backendAgentId != null)
    .map((m) => ({ agentId: m.backendAgentId!, name: m.backendAgentName ?? `Agent #${m.backendAgentId}` }));
  if (!list.length && payload) {
    list = payload.selectedAgentBackendIds.map((id) => ({ agentId: id, name: index.byNumericId.get(id)?.name ?? `Agent #${id}` }));
  }
  const seen = new Set<string>();
  return list.filter((p) => {
    const key = `${p.agentId}\u0000${p.name}`;
    if (seen.has(key)) return false;
    seen.add(key);
    return true;
  });
}

function selectionEntry(agent: RestoreAgent) {
  return {
    id: Number.isFinite(agent.agentId) ? agent.agentId : 0,
    name: agent.name,
    provider: agent.providerId || 'unknown',
    organizationName: agent.organizationName,
    prompt: agent.prompt ?? null,
  };
}

interface Candidate {
  conversation: HistoryConversation;
  threadKey: string;
}

function roundtableFacts(
  candidate: Candidate,
  messages: readonly ChatMessage[],
  input: RestoreInput,
  index: AgentIndex,
  candidateByThread: ReadonlyMap<string, Candidate>,
): Pick<Chat, 'selectionInfo' | 'roundtableSelectedAgentIds' | 'roundtableAwaitingStart' | 'roundtableMode' | 'roundtableSeparateTargets'> {
  const { conversation, threadKey } = candidate;
  const conversationKey = String(conversation.conversationId);
  const payload = separatePayloadOf(messages);
  const answers = messages.filter((m) => m.role === 'assistant');
  const participants = participantsOf(answers, payload, index);
  const knownParticipants = participants
    .map((p) => (p.agentId !== null ? index.byNumericId.get(p.agentId) : undefined))
    .filter((a): a is RestoreAgent => !!a);
  const started =
    !!payload ||
    answers.length > 0 ||
    input.startedRoundtables.includes(conversationKey) ||
    input.startedRoundtables.includes(threadKey);
  const mode: RoundtableMode | undefined = payload
    ? 'separate'
    : (input.roundtableModes[conversationKey] ?? input.roundtableModes[threadKey]);

  let separateTargets: SeparateTarget[] | undefined;
  if (mode === 'separate' && payload) {
    separateTargets = payload.targets.flatMap((target) => {
      const agent = index.byNumericId.get(target.agentBackendId);
      if (!agent) return [];
      const thread = candidateByThread.get(target.threadId);
      return [
        {
          agentId: agent.id,
          chatId: target.threadId,
          uiChatId: thread ? `history:${thread.conversation.conversationId}:${target.threadId}` : target.threadId,
        },
      ];
    });
  }

  const enabled = new Set(input.enabledAgentIds);
  const organizationEnabled = input.agents.filter(
    (a) => enabled.has(a.id) && a.organizationId === conversation.organizationId,
  );
  const selectedModels: SelectionInfo['selectedModels'] = participants.length
    ? participants.map((p) => {
        const known = p.agentId !== null ? index.byNumericId.get(p.agentId) : undefined;
        return known
          ? selectionEntry(known)
          : { id: p.agentId ?? 0, name: p.name, provider: 'unknown', prompt: null };
      })
    : organizationEnabled.map(selectionEntry);
  return {
    selectionInfo: {
      selectedModels,
      selectionLog: STARTED_SELECTION_LOG,
      totalAvailable: organizationEnabled.length || input.agents.length,
      totalSelected: selectedModels.length,
    },
    roundtableSelectedAgentIds: knownParticipants.map((a) => a.id),
    roundtableAwaitingStart: !started,
    ...(mode ? { roundtableMode: mode } : {}),
    ...(separateTargets ? { roundtableSeparateTargets: separateTargets } : {}),
  };
}

function modelFor(
  kind: TargetType,
  conversation: HistoryConversation,
  answers: readonly ChatMessage[],
  index: AgentIndex,
  agents: readonly RestoreAgent[],
): ChatModel | null {
  if (kind === 'all') return PSEUDO_TARGETS.all;
  if (kind === 'support') return PSEUDO_TARGETS.auto;
  const knownOf = (m: ChatMessage | undefined) =>
    m && m.backendAgentId != null ? index.byNumericId.get(m.backendAgentId) : undefined;
  const lastKnown = knownOf(answers[answers.length - 1]);
  if (lastKnown) return lastKnown as AgentEntry;
  if (kind === 'auto') return PSEUDO_TARGETS.auto;
  const byName = index.byName.get(conversation.conversationName.trim().toLowerCase());
  if (byName) return byName as AgentEntry;
  for (const answer of answers) {
    const known = knownOf(answer);
    if (known) return known as AgentEntry;
  }
  return (agents[0] as AgentEntry | undefined) ?? null;
}

function restoreOne(
  candidate: Candidate,
  workers: readonly HistoryConversation[],
  input: RestoreInput,
  index: AgentIndex,
  candidateByThread: ReadonlyMap<string, Candidate>,
): Chat | null {
  const { conversation, threadKey } = candidate;
  const name = conversation.conversationName.trim();
  let kind = kindOfName(name);
  let messages = collapseDuplicates(orderedMessages(conversation, index, input.credits, input.locale));

  if (
    isSupportExternalId(conversation.contactExternalId) ||
    messages.some((m) => decodeFeedbackMarker(m.sourceUrl) !== null)
  ) {
    kind = 'support';
  }
  if (kind === 'all' && !messages.some((m) => m.role === 'user')) {
    const question = recoveredQuestion(workers);
    if (question) {
      const sent = parseTime(question.sendTime);
      messages = collapseDuplicates(
        insertByTime(messages, {
          role: 'user',
          text: question.text,
          timestamp: sent === null ? '' : formatMessageTime(sent, input.locale),
          backendRequestId: question.requestId,
          backendSendTime: question.sendTime,
          backendConversationId: conversation.conversationId,
          backendMessageId: null,
          backendSenderId: conversation.contactId,
          backendAgentId: null,
          sourceUrl: question.sourceUrl,
          attachments: question.attachments.length ? question.attachments : null,
        }),
      );
    }
  }

  const firstUser = messages.find((m) => m.role === 'user');
  const answers = messages.filter((m) => m.role === 'assistant');
  if (!messages.length || (!firstUser && !answers.length)) return null;

  const awaiting = awaitsReply(messages, input.now);
  const unreadCount = unreadOf(
    messages,
    conversation.lastReadAt,
    input.readMarkers[String(conversation.conversationId)],
    conversation.unreadCount,
  );
  const facts = kind === 'all' ? roundtableFacts(candidate, messages, input, index, candidateByThread) : {};

  const lastAnswer = answers[answers.length - 1];
  const lastAnswerAgent =
    lastAnswer?.backendAgentId != null ? index.byNumericId.get(lastAnswer.backendAgentId) : undefined;
  if (kind === 'auto' && lastAnswerAgent) kind = 'agent';

  const model = modelFor(kind, conversation, answers, index, input.agents);
  if (kind === 'agent' && !model) return null;
  const agentModel = model && 'agentId' in model ? (model as RestoreAgent) : null;

  const lastMessageAt = parseTime(conversation.lastMessageAt) ?? input.now;
  const pending = (facts.roundtableAwaitingStart === true || awaiting) && kind !== 'support';
  const firstUserText = firstUser?.text ?? '';
  const lastUser = [...messages].reverse().find((m) => m.role === 'user');
  const routingLanguage = kind === 'auto' && awaiting ? detectLanguage(lastUser?.text ?? '') : null;

  const chat: Chat = {
    id: `history:${conversation.conversationId}:${threadKey}`,
    chatId: threadKey,
    chatTitle: name || `Chat ${conversation.conversationId}`,
    title: firstUserText.trim() ? cardTitle(firstUserText) : name || `Chat ${conversation.conversationId}`,
    query: firstUserText || name,
    ...(awaiting || !lastAnswer ? {} : { response: lastAnswer.text, summary: lastAnswer.text }),
    status: pending ? 'pending' : 'ready',
    model: model!,
    agentId:
      kind === 'support' ? 'support' : agentModel ? (agentModel.provider ?? agentModel.id) : kind === 'all' ? 'all' : 'auto',
    organizationId: agentModel?.organizationId ?? conversation.organizationId,
    organizationName: agentModel?.organizationName ?? null,
    pelkoAgentId: agentModel?.agentId ?? null,
    backendConversationId: conversation.conversationId,
    backendGroupId: conversation.groupId,
    backendContactId: conversation.contactId,
    targetType: kind,
    unreadCount,
    createdAt: lastMessageAt,
    updatedAt: lastMessageAt,
    messages,
    ...facts,
    ...(routingLanguage ? { routingExplanation: AUTO_CHOOSING_TEXT, routingLanguage } : {}),
  };
  return chat;
}

/** The chat list rebuilt from stored conversations, newest first. */
export function restoreChats(input: RestoreInput): Chat[] {
  const workersByBase = new Map<string, HistoryConversation[]>();
  const candidates: Candidate[] = [];
  for (const conversation of input.conversations) {
    const threadKey = threadKeyOf(conversation.contactExternalId, conversation.conversationId);
    const base = roundtableBaseThread(threadKey);
    if (base !== null) {
      const group = workersByBase.get(base) ?? [];
      group.push(conversation);
      workersByBase.set(base, group);
    } else {
      candidates.push({ conversation, threadKey });
    }
  }
  const index = indexAgents(input.agents);
  const candidateByThread = new Map(candidates.map((c) => [c.threadKey, c]));
  const only = input.onlyConversationIds ? new Set(input.onlyConversationIds) : null;
  const restored: Array<{ chat: Chat; sortAt: number; conversationId: number }> = [];
  for (const candidate of candidates) {
    if (only && !only.has(candidate.conversation.conversationId)) continue;
    const chat = restoreOne(candidate, workersByBase.get(candidate.threadKey) ?? [], input, index, candidateByThread);
    if (chat) {
      restored.push({
        chat,
        sortAt: parseTime(candidate.conversation.lastMessageAt) ?? 0,
        conversationId: candidate.conversation.conversationId,
      });
    }
  }
  restored.sort((a, b) => b.sortAt - a.sortAt || b.conversationId - a.conversationId);
  return restored.map(({ chat }) => chat);
}
