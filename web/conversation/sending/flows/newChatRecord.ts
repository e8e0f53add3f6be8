// The record of a new chat, before its first answer.
import { cardTitle } from '../../chats/chatText';
import { PSEUDO_TARGETS, type AgentEntry, type Chat, type ChatMessage, type SelectionInfo } from '../../chats/types';
import { CHOOSING_TEXT, type InstructionOf } from '../autoRouting';
import type { ThreadBinding } from '../chatBridge';
import type { SendingContext } from '../steps/context';

export interface NewChatPlan {
  id: string;
  /** "auto", "all" or the agent's entry id. */
  targetId: string;
  agent: AgentEntry | null;
  /** The agent whose organization the chat belongs to (Auto: its default agent). */
  owner: AgentEntry | null;
  chatTitle: string;
  shown: string;
  participants: AgentEntry[];
  enabledCount: number;
  binding: ThreadBinding | null;
  language: string;
}

function selectionInfoOf(participants: AgentEntry[], available: number, instructionOf: InstructionOf): SelectionInfo {
  return {
    selectedModels: participants.map((a) => ({
      id: Number.isFinite(a.agentId) ? a.agentId : 0,
      name: a.name,
      provider: a.providerId || 'unknown',
      organizationName: a.organizationName,
      prompt: instructionOf(a),
    })),
    selectionLog: 'Roundtable participants contributed to this discussion.',
    totalAvailable: available,
    totalSelected: participants.length,
  };
}

export function newChatRecord(ctx: SendingContext, plan: NewChatPlan, userMessage: ChatMessage): Chat {
  const { id, targetId, agent, owner, binding, participants, language } = plan;
  const isAuto = targetId === 'auto';
  const isRoundtable = targetId === 'all';
  const now = ctx.deps.now();
  return {
    id,
    chatId: id,
    chatTitle: plan.chatTitle,
    title: cardTitle(plan.shown),
    query: plan.shown,
    status: 'pending',
    model: isRoundtable ? PSEUDO_TARGETS.all : isAuto ? PSEUDO_TARGETS.auto : agent!,
    agentId: agent ? (agent.provider ?? agent.id) : targetId,
    organizationId: owner?.organizationId ?? null,
    organizationName: owner?.organizationName ?? null,
    pelkoAgentId: owner?.agentId ?? null,
    backendConversationId: binding?.conversationId ?? null,
    backendGroupId: binding?.groupId ?? null,
    backendContactId: binding?.contactId ?? null,
    targetType: isRoundtable ? 'all' : isAuto ? 'auto' : 'agent',
    unreadCount: 0,
    createdAt: now,
    updatedAt: now,
    messages: [userMessage],
    ...(isAuto ? { routingExplanation: ctx.t(language, CHOOSING_TEXT), routingLanguage: language } : {}),
    ...(isRoundtable
      ? {
          selectionInfo: selectionInfoOf(participants, plan.enabledCount, ctx.deps.config().instructionOf),
          roundtableSelectedAgentIds: participants.map((a) => a.id),
          roundtableAwaitingStart: true,
        }
      : {}),
  };
}
