// What the conversation engine sees of this view: handed in after every
// render, taken back when the view goes.
import { useEffect, type RefObject } from 'react';
import type { Chat } from '../../chats/types';
import { FOLLOW_UP_COMMANDS, typedCommandOf } from '../../commands/typedCommands';
import type { ConversationEngine } from '../useConversationEngine';
import { closeChatState, openChatState, type ChatViewState } from '../viewState';
import { pageVisible } from './composerFocus';
import { runCommand } from './typedCommand';
import type { ComposerDrafts } from './useComposerDrafts';

/** The values of the latest render that the engine's callbacks read. */
export interface LiveView {
  view: ChatViewState;
  barOpen: boolean;
  allChats: readonly Chat[];
  systemOpen: boolean;
}

export function useEngineDetach(engine: ConversationEngine) {
  useEffect(() => () => engine.attachView(null), [engine]);
}

export function useEngineView(
  engine: ConversationEngine,
  options: {
    live: RefObject<LiveView>;
    composer: ComposerDrafts;
    focusComposer(): void;
    endEdit(): void;
    t(phrase: string): string;
  },
) {
  const { live, composer, focusComposer, endEdit, t } = options;
  const { setView, setSearchMode, setDrafts, setDraftAttachments, clearComposer } = composer;
  useEffect(() => {
    engine.attachView({
      isMounted: () => true,
      isOpenVisible: (id) => live.current.view.openChatId === id && live.current.barOpen && pageVisible(),
      openChat: (id, openOptions) => {
        setView((current) => openChatState(current, id, { reason: 'external', wide: openOptions?.expanded }));
        setSearchMode(false);
      },
      clearComposer,
      focusComposer,
      showLogin: () => {},
      endEdit,
      openChatIsSystemOrNone: () => {
        const id = live.current.view.openChatId;
        return !id || live.current.allChats.find((chat) => chat.id === id)?.targetType === 'auth';
      },
      chatRemoved: (id) => {
        setDrafts(({ [id]: _dropped, ...rest }) => rest);
        setDraftAttachments(({ [id]: _dropped, ...rest }) => rest);
        setView((current) => (current.openChatId === id ? closeChatState(current) : current));
      },
    }, {
      dispatchFollowUpCommand: (_chat, text) => {
        const command = typedCommandOf(text);
        if (!command || !FOLLOW_UP_COMMANDS.has(command)) return false;
        runCommand(command, t);
        return true;
      },
    });
  });
}

/** The panel closes when its chat disappears (deleted, restored) and when a system chat takes its place. */
export function useOpenChatGuards(composer: ComposerDrafts, allChats: readonly Chat[], systemOpen: boolean) {
  const { view, setView } = composer;
  useEffect(() => {
    if (view.openChatId && !allChats.some((chat) => chat.id === view.openChatId)) setView(closeChatState);
  }, [allChats, view.openChatId, setView]);
  useEffect(() => {
    if (systemOpen) setView(closeChatState);
  }, [systemOpen, setView]);
}
