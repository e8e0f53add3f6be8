// The Agents section's state: the owned projects with their agents and the
// providers to choose from, read when the section mounts and again after
// every change, which also asks the bar to read its configuration again.
import { useCallback, useEffect, useRef, useState } from 'react';
import type { AgentFields, AgentManagementApi, OfferedProvider, OwnedProject } from '../../../account/agentManagementApi';
import {
  AGENT_DELETE_FAILED,
  AGENT_SAVE_FAILED,
  AGENTS_LOAD_FAILED,
  describeAgentFailure,
} from '../../../account/agentManagementFailures';
import { serviceErrorCode } from '../../../account/apiError';

export type AgentsView =
  | { status: 'loading' }
  | { status: 'ready'; projects: OwnedProject[]; providers: OfferedProvider[] }
  | { status: 'failed'; message: string };

/** Which agent the save is for: an existing one, or a new one in a project. */
export type SaveTarget = { organizationId: number; agentId?: number };

export interface AgentManagement {
  view: AgentsView;
  /** The last failed action's sentence; empty when the last action went through. */
  failure: string;
  busy: boolean;
  save(target: SaveTarget, fields: AgentFields | Partial<AgentFields>): Promise<boolean>;
  remove(organizationId: number, agentId: number): Promise<boolean>;
}

export function useAgentManagement(
  api: AgentManagementApi,
  onChanged: () => void,
  translate: (phrase: string) => string,
): AgentManagement {
  const [view, setView] = useState<AgentsView>({ status: 'loading' });
  const [failure, setFailure] = useState('');
  const [busy, setBusy] = useState(false);
  const live = useRef(true);
  const translateRef = useRef(translate);
  translateRef.current = translate;

  const load = useCallback(async () => {
    try {
      const [projects, providers] = await Promise.all([api.ownedProjects(), api.providers()]);
      if (live.current) setView({ status: 'ready', projects, providers });
    } catch (error) {
      console.warn('[CommandInput] Failed to load agents:', error);
      if (live.current) {
        setView({ status: 'failed', message: describeAgentFailure(error, AGENTS_LOAD_FAILED, translateRef.current) });
      }
    }
  }, [api]);

  useEffect(() => {
    live.current = true;
    void load();
    return () => {
      live.current = false;
    };
  }, [load]);

  const run = useCallback(
    async (action: () => Promise<void>, fallback: string): Promise<boolean> => {
      setBusy(true);
      setFailure('');
      try {
        await action();
        onChanged();
        await load();
        return true;
      } catch (error) {
        console.warn('[CommandInput] Failed to change an agent:', error);
        if (!live.current) return false;
        setFailure(describeAgentFailure(error, fallback, translateRef.current));
        // The agent is gone: show what is left.
        if (serviceErrorCode(error) === 'not_found') await load();
        return false;
      } finally {
        if (live.current) setBusy(false);
      }
    },
    [load, onChanged],
  );

  const save = useCallback(
    (target: SaveTarget, fields: AgentFields | Partial<AgentFields>) =>
      run(
        () =>
          target.agentId === undefined
            ? api.create(target.organizationId, fields as AgentFields)
            : api.change(target.organizationId, target.agentId, fields),
        AGENT_SAVE_FAILED,
      ),
    [api, run],
  );

  const remove = useCallback(
    (organizationId: number, agentId: number) => run(() => api.remove(organizationId, agentId), AGENT_DELETE_FAILED),
    [api, run],
  );

  return { view, failure, busy, save, remove };
}
