// A Roundtable that awaits its start is shown beside the chat view, in the
// panel slot the system chats use: its card, the question, the participant
// tiles with "Continue" and "Ask separately". Once started it goes to the
// chat view, where the round and its final decision are drawn.
import { ChevronDown } from 'lucide-react';
import { useCallback, useEffect, useRef, useState, useSyncExternalStore, type ReactNode, type RefObject } from 'react';
import type { ChatStore } from '../chats/chatStore';
import type { AgentEntry, Chat } from '../chats/types';
import { watchOpenedChat, type OpenedChatSource } from '../commands/openedChats';
import type { Roundtable } from './roundtableController';
import { RoundtableCard, RoundtableTiles } from './RoundtableTiles';
import { stagedRoundtable } from './stageHosting';

type Translate = (key: string, values?: Record<string, unknown>) => string;

export interface RoundtableStageOptions {
  store: ChatStore;
  roundtable: Pick<Roundtable, 'toggle' | 'startRoundtable' | 'syncAwaiting'>;
  openings: OpenedChatSource;
  /** Opens a chat in the chat view. */
  openInView(chatId: string): void;
  /** Tells the engine which chat the panel holds, so that nothing replaces the list under it. */
  hold(chatId: string | null): void;
  enabledAgents: readonly AgentEntry[];
  instructionOf(agent: AgentEntry): string | null;
  t: Translate;
  /** The composer's placeholder while the Roundtable awaits its start. */
  placeholder: string;
  mainInput: RefObject<HTMLTextAreaElement | null>;
}

export interface RoundtableStage {
  openChat: Chat | null;
  lockedPlaceholder: string | null;
  submit(text: string): 'taken' | 'kept' | 'none';
  panel: ReactNode;
  /** Another panel takes the slot: the Roundtable stays in the strip. */
  release(): void;
  /** Escape closes the panel like any open chat; the Roundtable stays in the strip, still awaiting its start. */
  close(): void;
}

export function useRoundtableStage(options: RoundtableStageOptions): RoundtableStage {
  const { store, roundtable, openings, openInView, hold, enabledAgents, instructionOf, t } = options;
  const chats = useSyncExternalStore(store.subscribe, store.getChats);
  const [hostedId, setHostedId] = useState<string | null>(null);
  const chat = stagedRoundtable(chats, hostedId);
  const panelRef = useRef<HTMLDivElement>(null);

  // The view opening an awaiting Roundtable hands it here; any other chat takes its place.
  useEffect(
    () =>
      watchOpenedChat(openings, (chatId) => {
        const next = stagedRoundtable(store.getChats(), chatId) ? chatId : null;
        hold(next);
        setHostedId(next);
      }),
    [openings, store, hold],
  );
  const shownId = chat?.id ?? null;
  useEffect(() => hold(shownId), [hold, shownId]);

  // Started (here, or by Enter) or gone: the slot is free again, and a started one shows in the view.
  useEffect(() => {
    if (!hostedId || chat) return;
    setHostedId(null);
    if (store.getChat(hostedId)) openInView(hostedId);
  }, [hostedId, chat, store, openInView]);

  // While it waits, its participants follow the enabled agents.
  useEffect(() => {
    if (hostedId) roundtable.syncAwaiting(hostedId);
  }, [hostedId, enabledAgents, roundtable]);

  // Left and Right in the composer reach "Continue" and "Ask separately".
  const { mainInput } = options;
  useEffect(() => {
    const box = mainInput.current;
    if (!chat || !box) return;
    const onKeyDown = (event: KeyboardEvent) => {
      const mode = event.key === 'ArrowLeft' ? 'final' : event.key === 'ArrowRight' ? 'separate' : null;
      const button = mode ? panelRef.current?.querySelector<HTMLButtonElement>(`[data-start="${mode}"]`) : null;
      if (!button) return;
      event.preventDefault();
      button.focus();
    };
    box.addEventListener('keydown', onKeyDown);
    return () => box.removeEventListener('keydown', onKeyDown);
  }, [chat, mainInput]);

  const start = useCallback(
    (mode: 'final' | 'separate') => {
      if (chat) roundtable.startRoundtable(chat.id, mode);
    },
    [chat, roundtable],
  );

  const release = useCallback(() => setHostedId(null), []);

  const instructionById = (agentId: number) => {
    const agent = enabledAgents.find((a) => a.agentId === agentId);
    return agent ? instructionOf(agent) : null;
  };

  const panel = chat ? (
    <div ref={panelRef} className="pelko-roundtable-stage flex flex-col gap-3 pt-3" data-chat-id={chat.id}>
      <div className="flex items-center justify-between gap-2">
        <span className="text-[14px] font-semibold text-zinc-100">{t('Consensus')}</span>
        <button
          type="button"
          aria-label={t('Collapse')}
          title={t('Collapse')}
          onClick={release}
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
        onToggle={(agentId) => roundtable.toggle(chat.id, agentId)}
        onStart={start}
        t={t}
      />
    </div>
  ) : null;

  return {
    openChat: chat,
    lockedPlaceholder: chat ? options.placeholder : null,
    // Enter in the composer is "Continue".
    submit: () => {
      if (!chat) return 'none';
      start('final');
      return 'kept';
    },
    panel,
    release,
    close: release,
  };
}
