// The pieces of the configuration load that the controller uses all the time,
// apart from the load itself, which arrives with the first sign-in.
import type { AgentEntry } from './agents';

/** The root agent's model (else name) of the project, else its first agent's, else the first agent's of all. */
export function agentModelFallback(organizationId: number | null, agents: readonly AgentEntry[]): string | null {
  const own = agents.filter((a) => a.organizationId === organizationId);
  const agent = own.find((a) => a.root) ?? own[0] ?? agents[0];
  return agent ? (agent.backendModel ?? agent.name) : null;
}
