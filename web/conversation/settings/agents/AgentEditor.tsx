// The form for one agent: name, instruction, provider and model among those
// the service offers, and whether it is on. A new agent also names its
// project when the user owns more than one.
import { useId, useState, type FormEvent } from 'react';
import type { AgentFields, ManagedAgent, OfferedProvider, OwnedProject } from '../../../account/agentManagementApi';

export type Translate = (key: string, values?: Record<string, unknown>) => string;

export interface AgentEditorProps {
  /** The agent being changed; absent for a new one. */
  agent?: ManagedAgent;
  projects: readonly OwnedProject[];
  providers: readonly OfferedProvider[];
  busy: boolean;
  t: Translate;
  /** For a change, only the fields that differ from the agent's. */
  onSave(organizationId: number, fields: AgentFields | Partial<AgentFields>): void;
  onCancel(): void;
}

const fieldClass =
  'mt-1 w-full rounded-lg border border-zinc-700 bg-zinc-950 px-3 py-2 text-[13px] text-zinc-100 outline-none focus:border-blue-400';

export function providerLabel(provider: OfferedProvider, t: Translate): string {
  return provider.offline ? t('{name} (offline responder)', { name: provider.name }) : provider.name;
}

function initialFields(agent: ManagedAgent | undefined, providers: readonly OfferedProvider[]): AgentFields {
  if (agent) {
    return { name: agent.name, prompt: agent.prompt ?? '', provider: agent.provider, model: agent.model, isActive: agent.isActive };
  }
  // A real provider first: the offline responder is for trying things out.
  const provider = providers.find((p) => !p.offline) ?? providers[0];
  return { name: '', prompt: '', provider: provider?.name ?? '', model: provider?.defaultModel ?? '', isActive: true };
}

function changedFields(agent: ManagedAgent, fields: AgentFields): Partial<AgentFields> {
  const changed: Partial<AgentFields> = {};
  if (fields.name.trim() !== agent.name) changed.name = fields.name;
  if (fields.prompt.trim() !== (agent.prompt ?? '').trim()) changed.prompt = fields.prompt;
  if (fields.provider !== agent.provider) changed.provider = fields.provider;
  if (fields.provider !== agent.provider || fields.model !== agent.model) changed.model = fields.model;
  if (fields.isActive !== agent.isActive) changed.isActive = fields.isActive;
  return changed;
}

export function AgentEditor({ agent, projects, providers, busy, t, onSave, onCancel }: AgentEditorProps) {
  const id = useId();
  const [fields, setFields] = useState(() => initialFields(agent, providers));
  const [projectId, setProjectId] = useState(agent?.organizationId ?? projects[0]?.id ?? 0);
  const set = (patch: Partial<AgentFields>) => setFields((current) => ({ ...current, ...patch }));

  const provider = providers.find((p) => p.name === fields.provider);
  const models = provider?.models.slice() ?? [];
  // An agent may sit on a model its provider no longer lists; it stays choosable.
  if (fields.model && !models.some((m) => m.id === fields.model)) models.unshift({ id: fields.model, title: fields.model });

  const submit = (event: FormEvent) => {
    event.preventDefault();
    onSave(projectId, agent ? changedFields(agent, fields) : fields);
  };

  return (
    <form
      onSubmit={submit}
      aria-label={agent ? t('Edit agent') : t('New agent')}
      className="mt-2 space-y-2.5 rounded-lg border border-zinc-800 bg-zinc-900 p-3"
    >
      {!agent && projects.length > 1 ? (
        <label className="block text-[12px] text-zinc-300">
          {t('Project')}
          <select value={projectId} onChange={(e) => setProjectId(Number(e.target.value))} className={fieldClass}>
            {projects.map((project) => (
              <option key={project.id} value={project.id}>
                {project.name}
              </option>
            ))}
          </select>
        </label>
      ) : null}
      <label className="block text-[12px] text-zinc-300" htmlFor={`${id}-name`}>
        {t('Name')}
      </label>
      <input
        id={`${id}-name`}
        type="text"
        required
        maxLength={200}
        value={fields.name}
        onChange={(e) => set({ name: e.target.value })}
        className={fieldClass}
      />
      <label className="block text-[12px] text-zinc-300" htmlFor={`${id}-prompt`}>
        {t('Instruction')}
      </label>
      <textarea
        id={`${id}-prompt`}
        rows={4}
        maxLength={20000}
        value={fields.prompt}
        onChange={(e) => set({ prompt: e.target.value })}
        className={`${fieldClass} resize-y`}
      />
      <div className="grid grid-cols-2 gap-2">
        <label className="block text-[12px] text-zinc-300">
          {t('Provider')}
          <select
            value={fields.provider}
            onChange={(e) => {
              const next = providers.find((p) => p.name === e.target.value);
              set({ provider: e.target.value, model: next?.defaultModel ?? '' });
            }}
            className={fieldClass}
          >
            {providers.map((p) => (
              <option key={p.name} value={p.name}>
                {providerLabel(p, t)}
              </option>
            ))}
          </select>
        </label>
        <label className="block text-[12px] text-zinc-300">
          {t('Model')}
          <select value={fields.model} onChange={(e) => set({ model: e.target.value })} className={fieldClass}>
            {models.map((m) => (
              <option key={m.id} value={m.id}>
                {m.title}
              </option>
            ))}
          </select>
        </label>
      </div>
      <label className="flex items-center gap-2 text-[12px] text-zinc-300">
        <input type="checkbox" checked={fields.isActive} onChange={(e) => set({ isActive: e.target.checked })} />
        {t('Enabled')}
      </label>
      <div className="flex justify-end gap-2">
        <button
          type="button"
          onClick={onCancel}
          className="rounded-lg border border-zinc-700 px-3 py-1.5 text-[12px] text-zinc-200 hover:bg-zinc-800"
        >
          {t('Cancel')}
        </button>
        <button
          type="submit"
          disabled={busy}
          className="rounded-lg bg-blue-500 px-3 py-1.5 text-[12px] font-medium text-white hover:bg-blue-400 disabled:opacity-50"
        >
          {t('Save agent')}
        </button>
      </div>
    </form>
  );
}
