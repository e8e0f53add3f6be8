// The panel of a Roundtable that awaits its start: the participants to choose
// and the two ways to begin. It loads the first time such a panel shows.
import { ChevronDown } from 'lucide-react';
import type { Ref } from 'react';
import type { AgentEntry, Chat } from '../chats/types';
import { RoundtableCard, RoundtableTiles } from './RoundtableTiles';

export interface RoundtableStagePanelProps {
  chat: Chat;
  panelRef: Ref<HTMLDivElement>;
  enabledAgents: readonly AgentEntry[];
  instructionOf(agent: AgentEntry): string | null;
  onToggle(agentId: string): void;
  onStart(mode: 'final' | 'separate'): void;
  onCollapse(): void;
  t: (key: string, values?: Record<string, unknown>) => string;
}

export function RoundtableStagePanel({
  chat,
  panelRef,
  enabledAgents,
  instructionOf,
  onToggle,
  onStart,
  onCollapse,
  t,
}: RoundtableStagePanelProps) {
  const instructionById = (agentId: number) => {
    const agent = enabledAgents.find((a) => a.agentId === agentId);
    return agent ? instructionOf(agent) : null;
  };

  return (
  <div ref={panelRef} className="pelko-roundtable-stage flex flex-col gap-3 pt-3" data-chat-id={chat.id}>
    <div className="flex items-center justify-between gap-2">
      <span className="text-[14px] font-semibold text-zinc-100">{t('Consensus')}</span>
      <button
        type="button"
        aria-label={t('Collapse')}
        data-tip={t('Collapse')}
        onClick={onCollapse}
        className="rounded-lg p-1.5 text-zinc-400 hover:bg-zinc-800 hover:text-zinc-100 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-blue-400"
      >
        <ChevronDown size={16} aria-hidden />
      </button>
    </div>
    {chat.selectionInfo && <RoundtableCard selection={chat.selectionInfo} instructionOf={instructionById} t={t} />}
    {chat.messages
      .filter((message) => message.role === 'user')
      .map((message, index) => (
        <div
          key={index}
          data-role="user"
          className="self-end max-w-[85%] rounded-2xl bg-zinc-800 px-3 py-2 text-[14px] whitespace-pre-wrap text-zinc-100"
        >
          {message.text}
        </div>
      ))}
    <RoundtableTiles
      agents={enabledAgents}
      chosen={chat.roundtableSelectedAgentIds ?? []}
      readOnly={!!chat.shareMeta?.isReadonly}
      instructionOf={instructionOf}
      onToggle={onToggle}
      onStart={onStart}
      t={t}
    />
  </div>
  );
}
