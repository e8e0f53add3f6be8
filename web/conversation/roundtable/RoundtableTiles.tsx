// The Roundtable's card above its messages, and while it awaits its start the
// participant tiles with "Continue" and "Ask separately".
import { Info } from 'lucide-react';
import { useEffect, useRef, type KeyboardEvent } from 'react';
import type { AgentEntry, SelectionInfo } from '../chats/types';
import { NO_PROMPT, sortedChips } from './chips';

type Translate = (key: string, values?: Record<string, unknown>) => string;

export function RoundtableCard({
  selection,
  instructionOf,
  t,
}: {
  selection: SelectionInfo;
  instructionOf(agentId: number): string | null;
  t: Translate;
}) {
  if (!selection.selectedModels.length) return null;
  return (
    <div className="pelko-roundtable-card rounded-xl border border-zinc-700 bg-zinc-900/80 p-3 text-zinc-300">
      <div className="mb-2 text-sm font-medium">
        Roundtable 🎯{' '}
        <span className="text-zinc-500">
          ({t('{selected} of {available} agents', { selected: selection.totalSelected, available: selection.totalAvailable })})
        </span>
      </div>
      <div className="flex flex-wrap gap-1.5">
        {sortedChips(selection.selectedModels).map((model) => (
          <span
            key={`${model.id}:${model.name}`}
            className="rounded-full bg-zinc-800 px-2 py-0.5 text-xs"
            title={instructionOf(model.id) || model.prompt || t(NO_PROMPT)}
          >
            {model.name}
          </span>
        ))}
      </div>
    </div>
  );
}

export function RoundtableTiles({
  agents,
  chosen,
  readOnly,
  instructionOf,
  onToggle,
  onStart,
  t,
}: {
  /** The enabled agents. */
  agents: readonly AgentEntry[];
  chosen: readonly string[];
  readOnly: boolean;
  instructionOf(agent: AgentEntry): string | null;
  onToggle(agentId: string): void;
  onStart(mode: 'final' | 'separate'): void;
  t: Translate;
}) {
  const continueRef = useRef<HTMLButtonElement>(null);
  const separateRef = useRef<HTMLButtonElement>(null);
  const disabled = readOnly || chosen.length === 0;

  useEffect(() => {
    continueRef.current?.focus();
  }, []);

  const moveFocus = (event: KeyboardEvent) => {
    if (event.key === 'ArrowRight') separateRef.current?.focus();
    else if (event.key === 'ArrowLeft') continueRef.current?.focus();
    else return;
    event.preventDefault();
  };

  return (
    <div className="pelko-roundtable-tiles flex flex-col gap-3">
      <div className="grid grid-cols-2 gap-2 sm:grid-cols-3">
        {agents.map((agent) => {
          const selected = chosen.includes(agent.id);
          return (
            <button
              key={agent.id}
              type="button"
              aria-pressed={selected}
              disabled={readOnly}
              onClick={() => onToggle(agent.id)}
              className={`flex items-start gap-2 rounded-lg border p-2 text-left text-sm ${
                selected ? 'border-blue-400 bg-blue-400/10 text-zinc-100' : 'border-zinc-700 text-zinc-400'
              }`}
            >
              {agent.iconUrl ? <img src={agent.iconUrl} alt="" className="h-5 w-5 rounded" /> : null}
              <span className="flex min-w-0 flex-1 flex-col">
                <span className="truncate">{agent.name}</span>
                <span className="truncate text-xs text-zinc-500">{agent.organizationName}</span>
              </span>
              <Info aria-label={instructionOf(agent) || t(NO_PROMPT)} className="h-4 w-4 shrink-0 text-zinc-500">
                <title>{instructionOf(agent) || t(NO_PROMPT)}</title>
              </Info>
            </button>
          );
        })}
      </div>
      <div className="flex gap-2" onKeyDown={moveFocus}>
        <button
          ref={continueRef}
          type="button"
          data-start="final"
          disabled={disabled}
          onClick={() => onStart('final')}
          className="rounded-lg bg-blue-400 px-3 py-1.5 text-sm text-zinc-950 disabled:opacity-40"
        >
          {t('Continue')}
        </button>
        <button
          ref={separateRef}
          type="button"
          data-start="separate"
          disabled={disabled}
          onClick={() => onStart('separate')}
          className="rounded-lg border border-zinc-600 px-3 py-1.5 text-sm text-zinc-300 disabled:opacity-40"
        >
          {t('Ask separately')}
        </button>
      </div>
    </div>
  );
}
