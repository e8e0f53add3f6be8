// What the restore hands to its computation, kept apart from the computation
// itself so that the page loads the latter only where there is no worker.
import type { RoundtableMode } from '../chats/roundtableStorage';
import type { AgentEntry } from '../chats/types';
import type { CreditsMap, HistoryConversation } from './historyRecords';

export const AWAITING_WINDOW_MS = 15 * 60 * 1000;

/** The agent fields the restore reads; plain data, so it crosses into a worker. */
export type RestoreAgent = Pick<
  AgentEntry,
  'id' | 'provider' | 'agentId' | 'organizationId' | 'organizationName' | 'name' | 'providerId' | 'prompt' | 'backendModel' | 'root'
>;

export interface RestoreInput {
  conversations: readonly HistoryConversation[];
  credits: CreditsMap;
  agents: readonly RestoreAgent[];
  /** Agent entry ids of the enabled agents. */
  enabledAgentIds: readonly string[];
  /** Conversation id → ISO time the user last read it here. */
  readMarkers: Readonly<Record<string, string>>;
  startedRoundtables: readonly string[];
  roundtableModes: Readonly<Record<string, RoundtableMode>>;
  now: number;
  locale?: string;
  /** Build chats only for these conversations; the rest still serve as worker threads and targets. */
  onlyConversationIds?: readonly number[];
}

/** Only the fields restore needs, copied so no function or icon reaches a worker. */
export function restoreAgentOf(agent: AgentEntry): RestoreAgent {
  return {
    id: agent.id,
    provider: agent.provider,
    agentId: agent.agentId,
    organizationId: agent.organizationId,
    organizationName: agent.organizationName,
    name: agent.name,
    providerId: agent.providerId ?? null,
    prompt: agent.prompt ?? null,
    backendModel: agent.backendModel ?? null,
    root: agent.root,
  };
}
