// A Roundtable that awaits its start is shown beside the chat view, in the
// panel slot the system chats use: its card, the question, the participant
// tiles with "Continue" and "Ask separately". Once started it goes to the
// chat view, where the round and its final decision are drawn.
import { useCallback, useEffect, useRef, useState, useSyncExternalStore, type ReactNode, type RefObject } from 'react';
import { useOnDemandModule, type OnDemandModule } from '../../render/onDemand';
import type { ChatStore } from '../chats/chatStore';
import type { AgentEntry, Chat } from '../chats/types';
import { watchOpenedChat, type OpenedChatSource } from '../commands/openedChats';
import type { Roundtable } from './roundtableController';
import type { RoundtableStagePanelProps } from './RoundtableStagePanel';
import { stagedRoundtable } from './stageHosting';

export const STAGE_PANEL: OnDemandModule<typeof import('./RoundtableStagePanel')> = {
  name: 'RoundtableStagePanel',
  importer: () => import('./RoundtableStagePanel'),
};

function RoundtableStagePanelSlot(props: RoundtableStagePanelProps) {
  const loaded = useOnDemandModule(STAGE_PANEL);
  return loaded ? <loaded.RoundtableStagePanel {...props} /> : null;
}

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

  const panel = chat ? (
    <RoundtableStagePanelSlot
      chat={chat}
      panelRef={panelRef}
      enabledAgents={enabledAgents}
      instructionOf={instructionOf}
      onToggle={(agentId) => roundtable.toggle(chat.id, agentId)}
      onStart={start}
      onCollapse={release}
      t={t}
    />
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
