// The pure parts of a Roundtable round: who the master is, the thread and
// request ids of each request, the consensus request and its fallbacks.
import { stableRequestId } from '../chats/stableRequestId';
import type { AgentEntry, SelectionInfo } from '../chats/types';
import type { CompletionMessage } from '../sending/completion';

export const CHOOSE_SELECTION_LOG = 'Choose the agents who should participate in this Roundtable.';
export const STARTED_SELECTION_LOG = 'Roundtable participants contributed to this discussion.';
export const NO_CONTRIBUTIONS =
  'No agent answers were captured. Respond with a concise recommendation based on the user request only.';
export const CONTRIBUTION_SEPARATOR = '\n\n---\n\n';
export const SUMMARY_UNAVAILABLE = 'Consensus summary is not available yet.';
export const NO_MASTER = 'Consensus follow-up could not find a master agent.';
export const AGENT_FAILED = 'Agent failed to respond.';
export const AGENT_EMPTY = 'Empty response from agent.';
export const SELECT_AGENTS = 'Select at least one agent to continue';
export const SELECT_AGENTS_FOLLOW_UP = 'Select at least one agent to continue.';
export const SEPARATE_START_NOTICE =
  'I opened separate chats with the selected agents and pinned this Consensus chat. You can keep writing here: Pelko will forward the next messages to all selected agents.';
export const SEPARATE_FORWARD_NOTICE = 'Sent to all selected agents.';
export const NOTHING_TO_FORWARD = 'Nothing to forward.';
export const MISSING_ROUTING = 'Selected agent is missing routing info.';
export const SEPARATE_NOT_FOUND = 'Separate agent chat was not found.';
export const SEPARATE_ROUTING_MISSING = 'Separate agent routing is missing.';
export { NO_PROMPT, sortedChips } from './chips';

/** A participant's settled request. */
export type ParticipantResult =
  | { agent: AgentEntry; ok: true; text: string; creditsCharged: number | null }
  | { agent: AgentEntry; ok: false; error: unknown; empty: boolean };

export const numericAgentId = (agent: AgentEntry) => (Number.isFinite(agent.agentId) ? agent.agentId : 0);

/** The `user` value that puts a participant's request in its own worker thread. */
export function participantThread(threadKey: string, agent: AgentEntry): string {
  return `thread:${threadKey}:consilium:${numericAgentId(agent)}`;
}

export function summaryThread(threadKey: string): string {
  return `thread:${threadKey}:summary`;
}

export function participantRequestId(userId: string, threadKey: string, agent: AgentEntry, requestText: string, messageCount: number) {
  return stableRequestId('roundtable', userId, threadKey, numericAgentId(agent), requestText, messageCount);
}

export function summaryRequestId(userId: string, threadKey: string, requestText: string, participants: readonly AgentEntry[]) {
  return stableRequestId('roundtable-summary', userId, threadKey, requestText, participants.map(numericAgentId).join(','));
}

/** The agent named by the master model id, else the first root agent, else the first participant. */
export function findMasterAgent(
  agents: readonly AgentEntry[],
  masterModelId: string | null,
  participants: readonly AgentEntry[],
): AgentEntry | null {
  const byModel = masterModelId
    ? agents.find((a) => a.backendModel === masterModelId || a.name === masterModelId)
    : undefined;
  return byModel ?? agents.find((a) => a.root) ?? participants[0] ?? null;
}

export function contributionsText(results: readonly ParticipantResult[]): string {
  const blocks = results.flatMap((r) => (r.ok ? [`Agent ${r.agent.name}:\n${r.text}`] : []));
  return blocks.length ? blocks.join(CONTRIBUTION_SEPARATOR) : NO_CONTRIBUTIONS;
}

export function consensusMessages(requestText: string, contributions: string, prompt: string): CompletionMessage[] {
  return [
    { role: 'system', content: prompt },
    {
      role: 'user',
      content: [`User request: ${requestText}`, '', 'Agent contributions:', contributions, '', prompt].join('\n'),
    },
  ];
}

/** The summary when the master gave none. */
export function fallbackSummary(results: readonly ParticipantResult[]): string {
  const said = results.flatMap((r) => (r.ok ? [`${r.agent.name} said ${r.text}`] : []));
  return said.length ? `Consensus summary: ${said.join(' ')}` : SUMMARY_UNAVAILABLE;
}

export function selectionInfoFor(
  participants: readonly AgentEntry[],
  available: number,
  log: string,
  instructionOf: (agent: AgentEntry) => string | null,
): SelectionInfo {
  return {
    selectedModels: participants.map((a) => ({
      id: numericAgentId(a),
      name: a.name,
      provider: a.providerId || 'unknown',
      organizationName: a.organizationName,
      prompt: instructionOf(a),
    })),
    selectionLog: log,
    totalAvailable: available,
    totalSelected: participants.length,
  };
}

/**
 * The chosen participants kept in step with the enabled agents: the chat's
 * list (else everyone) filtered to enabled agents, everyone when nothing is left.
 */
export function syncedParticipants(chosen: readonly string[] | undefined, enabled: readonly AgentEntry[]): string[] {
  const enabledIds = enabled.map((a) => a.id);
  const wanted = chosen && chosen.length ? chosen : enabledIds;
  const kept = wanted.filter((id) => enabledIds.includes(id));
  return kept.length || !enabled.length ? kept : enabledIds;
}

export function toggleParticipant(chosen: readonly string[], agentId: string): string[] {
  return chosen.includes(agentId) ? chosen.filter((id) => id !== agentId) : [...chosen, agentId];
}

