import { Check, ChevronUp, Settings2 } from 'lucide-react';
import { useEffect, useId, useRef, useState, type KeyboardEvent, type WheelEvent } from 'react';
import type { AgentEntry } from '../../account/agents';
import { ProviderIcon } from '../../pricing/ProviderIcon';
import type { ProviderIconMap } from '../../pricing/providers';
import type { ChatModel } from '../chats/types';
import { SHOWCASE, SHOWCASE_MS, stepTarget, targetEntries, wheelSteps } from './targetEntries';

export interface TargetSelectorProps {
  current: ChatModel;
  enabledAgents: readonly AgentEntry[];
  providerIcons: ProviderIconMap;
  signedIn: boolean;
  disabled?: boolean;
  t: (phrase: string) => string;
  creditsOf(agent: AgentEntry): string;
  onChoose(entry: ChatModel): void;
  onManage(): void;
}

const PSEUDO_ICON: Record<string, string> = {
  auto: './icons/pelko-icon-auto-orchestra-conductor.svg',
  all: './icons/pelko-icon-cyber-purple.svg',
};

function EntryIcon({ entry, icons }: { entry: ChatModel; icons: ProviderIconMap }) {
  if (entry.id === 'manage') return <Settings2 size={14} aria-hidden />;
  const pseudo = PSEUDO_ICON[entry.id];
  if (pseudo) return <img src={pseudo} alt="" aria-hidden width={14} height={14} />;
  return <ProviderIcon provider={(entry as AgentEntry).providerId ?? null} icons={icons} size={14} />;
}

/** The pill that chooses where a new message goes: an agent, Consensus or Auto. */
export function TargetSelector(props: TargetSelectorProps) {
  const { current, t } = props;
  const [open, setOpen] = useState(false);
  const [pinnedOpen, setPinnedOpen] = useState(false);
  const [used, setUsed] = useState(false);
  const [showcase, setShowcase] = useState(0);
  const wheel = useRef(0);
  const root = useRef<HTMLDivElement>(null);
  const listId = useId();
  const entries = targetEntries(props.enabledAgents);
  const showShowcase = !props.signedIn && !used;

  useEffect(() => {
    if (!showShowcase) return;
    const timer = window.setInterval(() => setShowcase((n) => (n + 1) % SHOWCASE.length), SHOWCASE_MS);
    return () => window.clearInterval(timer);
  }, [showShowcase]);

  useEffect(() => {
    if (!open) return;
    const onPointer = (event: PointerEvent) => {
      if (!root.current?.contains(event.target as Node)) {
        setOpen(false);
        setPinnedOpen(false);
      }
    };
    document.addEventListener('pointerdown', onPointer);
    return () => document.removeEventListener('pointerdown', onPointer);
  }, [open]);

  const choose = (entry: ChatModel, close: boolean) => {
    setUsed(true);
    if (entry.id === 'manage') {
      setOpen(false);
      setPinnedOpen(false);
      props.onManage();
      return;
    }
    props.onChoose(entry);
    if (close) {
      setOpen(false);
      setPinnedOpen(false);
    }
  };
  const step = (by: number) => {
    const next = stepTarget(entries, current.id, by);
    if (next) choose(next, false);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLButtonElement>) => {
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      setOpen(true);
      step(event.key === 'ArrowDown' ? 1 : -1);
    } else if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      if (!open) {
        setOpen(true);
        setPinnedOpen(true);
      } else choose(current, true);
    } else if (event.key === 'Escape' && open) {
      event.preventDefault();
      event.stopPropagation();
      setOpen(false);
      setPinnedOpen(false);
    }
  };
  const onWheel = (event: WheelEvent<HTMLDivElement>) => {
    if (!open) return;
    const { steps, rest } = wheelSteps(wheel.current + event.deltaY);
    wheel.current = rest;
    if (steps !== 0) step(steps);
  };

  const pill = showShowcase ? SHOWCASE[showcase] : null;
  const activeId = `${listId}-${current.id}`;
  return (
    <div
      ref={root}
      className="relative"
      onMouseEnter={() => !props.disabled && setOpen(true)}
      onMouseLeave={() => !pinnedOpen && setOpen(false)}
      onWheel={onWheel}
    >
      <button
        type="button"
        disabled={props.disabled}
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-controls={open ? listId : undefined}
        aria-activedescendant={open ? activeId : undefined}
        aria-label={pill ? `${pill.provider} ${pill.model}` : t(current.name)}
        onClick={() => {
          setOpen(true);
          setPinnedOpen((value) => !value || !open);
        }}
        onKeyDown={onKeyDown}
        className="flex h-8 max-w-[180px] items-center gap-1.5 rounded-full border border-zinc-700 bg-zinc-800/80 px-2.5 text-[12px] text-zinc-200 hover:bg-zinc-700 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-blue-400 disabled:opacity-50"
      >
        {pill ? (
          <span className="truncate">
            <span className="text-zinc-400">{pill.provider}</span> {pill.model}
          </span>
        ) : (
          <>
            <EntryIcon entry={current} icons={props.providerIcons} />
            <span className="truncate">{t(current.name)}</span>
          </>
        )}
        <ChevronUp size={12} aria-hidden className="shrink-0 text-zinc-500" />
      </button>
      {open && (
        <ul
          id={listId}
          role="listbox"
          aria-label={t('Choose a target')}
          className="absolute right-0 bottom-full z-30 mb-2 max-h-[320px] w-[260px] overflow-y-auto rounded-2xl border border-zinc-700 bg-zinc-900 p-1 shadow-2xl"
        >
          {entries.map((entry) => {
            const selected = entry.id === current.id;
            const agent = 'agentId' in entry ? (entry as AgentEntry) : null;
            return (
              <li
                key={entry.id}
                id={`${listId}-${entry.id}`}
                role="option"
                aria-selected={selected}
                onClick={() => choose(entry, true)}
                className={`flex cursor-pointer items-center gap-2 rounded-xl px-2.5 py-1.5 text-[13px] ${
                  selected ? 'bg-zinc-800 text-white' : 'text-zinc-300 hover:bg-zinc-800'
                }`}
              >
                <EntryIcon entry={entry} icons={props.providerIcons} />
                <span className="min-w-0 flex-1">
                  <span className="block truncate">{t(entry.name)}</span>
                  {agent && (
                    <span className="block truncate text-[11px] text-zinc-500">
                      {agent.organizationName} · {props.creditsOf(agent)}
                    </span>
                  )}
                </span>
                {selected && <Check size={14} aria-hidden className="text-blue-400" />}
              </li>
            );
          })}
        </ul>
      )}
    </div>
  );
}
