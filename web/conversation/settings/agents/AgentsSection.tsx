// The Settings dialog's Agents section: the agents of the user's own
// projects, with create, edit and delete (after a confirmation). Loaded on
// demand the first time the section is shown.
import { Loader2, Pencil, Plus, Trash2 } from 'lucide-react';
import { useState } from 'react';
import { createAgentManagementApi, type AgentManagementApi, type ManagedAgent } from '../../../account/agentManagementApi';
import { productApi } from '../../../account/apiBase';
import { requestJson } from '../../../account/apiClient';
import { AgentEditor, type Translate } from './AgentEditor';
import { useAgentManagement } from './useAgentManagement';

export interface AgentsSectionProps {
  /** The account service's agent routes; tests pass their own. */
  api?: AgentManagementApi;
  /** Called after every change, so the bar's agent list follows at once. */
  onChanged(): void;
  t: Translate;
}

type Editing = { kind: 'new' } | { kind: 'edit'; agent: ManagedAgent } | null;

const NO_PROVIDER =
  'No model provider is set up yet. Agents need a provider that an administrator adds with the admin command line.';

let serviceApi: AgentManagementApi | null = null;
const defaultApi = () => (serviceApi ??= createAgentManagementApi(requestJson, productApi));

export function AgentsSection({ api, onChanged, t }: AgentsSectionProps) {
  const management = useAgentManagement(api ?? defaultApi(), onChanged, t);
  const [editing, setEditing] = useState<Editing>(null);
  const [confirming, setConfirming] = useState<ManagedAgent | null>(null);
  const { view, failure, busy } = management;

  const body = () => {
    if (view.status === 'loading') {
      return (
        <p className="mt-2 flex items-center gap-1.5 text-[12px] text-zinc-400">
          <Loader2 size={12} className="animate-spin" aria-hidden /> {t('Loading agents...')}
        </p>
      );
    }
    if (view.status === 'failed') return <p className="mt-2 text-[12px] text-red-400">{view.message}</p>;
    const { projects, providers } = view;
    const editor = (agent?: ManagedAgent) => (
      <AgentEditor
        key={agent?.id ?? 'new'}
        agent={agent}
        projects={projects}
        providers={providers}
        busy={busy}
        t={t}
        onCancel={() => setEditing(null)}
        onSave={(organizationId, fields) =>
          void management.save({ organizationId, agentId: agent?.id }, fields).then((saved) => {
            if (saved) setEditing(null);
          })
        }
      />
    );
    return (
      <>
        {providers.every((p) => p.offline) ? <p className="mt-2 text-[12px] text-amber-300">{t(NO_PROVIDER)}</p> : null}
        {projects.length === 0 ? (
          <p className="mt-2 text-[12px] text-zinc-500">{t('You do not own a project yet, so there is nowhere to add agents.')}</p>
        ) : null}
        {projects.map((project) => (
          <div key={project.id} className="mt-2">
            {projects.length > 1 ? <h4 className="text-[11px] uppercase tracking-wide text-zinc-500">{project.name}</h4> : null}
            {project.agents.length === 0 ? <p className="text-[12px] text-zinc-500">{t('No agents yet.')}</p> : null}
            <ul className="space-y-1.5">
              {project.agents.map((agent) =>
                editing?.kind === 'edit' && editing.agent.id === agent.id ? (
                  <li key={agent.id}>{editor(agent)}</li>
                ) : (
                  <AgentRow
                    key={agent.id}
                    agent={agent}
                    t={t}
                    busy={busy}
                    confirming={confirming?.id === agent.id}
                    onEdit={() => {
                      setConfirming(null);
                      setEditing({ kind: 'edit', agent });
                    }}
                    onDelete={() => setConfirming(agent)}
                    onCancelDelete={() => setConfirming(null)}
                    onConfirmDelete={() =>
                      void management.remove(agent.organizationId, agent.id).then(() => setConfirming(null))
                    }
                  />
                ),
              )}
            </ul>
          </div>
        ))}
        {editing?.kind === 'new' ? editor() : null}
        {editing === null && projects.length > 0 && providers.length > 0 ? (
          <button
            type="button"
            onClick={() => {
              setConfirming(null);
              setEditing({ kind: 'new' });
            }}
            className="mt-2 flex items-center gap-1.5 rounded-lg border border-zinc-700 px-2.5 py-1.5 text-[12px] text-zinc-200 hover:bg-zinc-800"
          >
            <Plus size={13} aria-hidden /> {t('New agent')}
          </button>
        ) : null}
      </>
    );
  };

  return (
    <section className="pelko-agents-section mt-5 rounded-xl border border-zinc-800 bg-zinc-950/60 p-3" aria-label={t('Agents')}>
      <h3 className="text-[13px] font-medium text-zinc-200">{t('Agents')}</h3>
      {body()}
      {failure ? (
        <p role="alert" className="mt-2 text-[12px] text-red-400">
          {failure}
        </p>
      ) : null}
    </section>
  );
}

interface AgentRowProps {
  agent: ManagedAgent;
  t: Translate;
  busy: boolean;
  confirming: boolean;
  onEdit(): void;
  onDelete(): void;
  onCancelDelete(): void;
  onConfirmDelete(): void;
}

function AgentRow({ agent, t, busy, confirming, onEdit, onDelete, onCancelDelete, onConfirmDelete }: AgentRowProps) {
  return (
    <li className="rounded-lg bg-zinc-900 px-2.5 py-2">
      <div className="flex items-center gap-2">
        <div className="min-w-0 flex-1">
          <p className="truncate text-[12px] font-medium text-zinc-200">
            {agent.name}
            {agent.root ? <span className="ml-1.5 text-[10px] text-zinc-500">{t('Main agent')}</span> : null}
            {!agent.isActive ? <span className="ml-1.5 text-[10px] text-amber-300">{t('Off')}</span> : null}
          </p>
          <p className="truncate text-[11px] text-zinc-500">
            {agent.provider} · {agent.model}
          </p>
        </div>
        <button
          type="button"
          aria-label={t('Edit {name}', { name: agent.name })}
          data-tip={t('Edit agent')}
          onClick={onEdit}
          className="rounded p-1 text-zinc-500 hover:bg-zinc-800 hover:text-zinc-100"
        >
          <Pencil size={13} aria-hidden />
        </button>
        <button
          type="button"
          aria-label={t('Delete {name}', { name: agent.name })}
          data-tip={t('Delete agent')}
          onClick={onDelete}
          className="rounded p-1 text-zinc-500 hover:bg-zinc-800 hover:text-red-400"
        >
          <Trash2 size={13} aria-hidden />
        </button>
      </div>
      {confirming ? (
        <div role="group" aria-label={t('Delete agent')} className="mt-2 flex items-center gap-2 text-[12px] text-zinc-300">
          <span className="flex-1">{t('Delete {name}? This cannot be undone.', { name: agent.name })}</span>
          <button
            type="button"
            onClick={onCancelDelete}
            className="rounded-lg border border-zinc-700 px-2 py-1 text-zinc-200 hover:bg-zinc-800"
          >
            {t('Cancel')}
          </button>
          <button
            type="button"
            disabled={busy}
            onClick={onConfirmDelete}
            className="rounded-lg bg-red-500 px-2 py-1 font-medium text-white hover:bg-red-400 disabled:opacity-50"
          >
            {t('Delete')}
          </button>
        </div>
      ) : null}
    </li>
  );
}
