// The targets a message can be sent to: one agent of a project, or one of the
// pseudo-targets (Auto, Consensus and the product's own).

/**
 * The fields of an agent entry that the conversation engine reads. Structural,
 * so any richer entry from the configuration load fits.
 */
export interface AgentEntry {
  /** "<organizationId>:<agentId>" */
  id: string;
  /** Same text as `id`. */
  provider?: string;
  agentId: number;
  organizationId: number;
  organizationName?: string;
  name: string;
  description?: string;
  use_case_description?: string;
  prompt?: string | null;
  backendModel?: string | null;
  modelTitle?: string | null;
  modelDescription?: string | null;
  modelDescriptionRu?: string | null;
  providerId?: string | null;
  root?: boolean;
  icon?: unknown;
  iconUrl?: string;
}

export type PseudoTargetId = 'all' | 'manage' | 'auto' | 'pelko' | 'vesk';

export interface PseudoTarget {
  id: PseudoTargetId;
  name: string;
  provider?: string;
  icon?: unknown;
}

export const PSEUDO_TARGETS: Readonly<Record<PseudoTargetId, PseudoTarget>> = {
  all: { id: 'all', name: 'Consensus' },
  manage: { id: 'manage', name: 'Manage..' },
  auto: { id: 'auto', name: 'Auto' },
  pelko: { id: 'pelko', name: 'Pelko' },
  vesk: { id: 'vesk', name: 'Vesk' },
};

export type ChatModel = AgentEntry | PseudoTarget;
