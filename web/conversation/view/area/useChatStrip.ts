// The strip of chat cards: which cards show, opening a chat from its card, and
// closing the panel (back to search mode when the chat was opened from it).
import { useCallback, useMemo, type RefObject } from 'react';
import { displayOrder, searchChats } from '../../chats/chatOrder';
import type { Chat } from '../../chats/types';
import type { ConversationEngine } from '../useConversationEngine';
import { closeChatState, markSeenUnread, openChatState } from '../viewState';
import type { ComposerDrafts } from './useComposerDrafts';
import type { LiveView } from './useEngineView';
import { useLatest } from './useLatest';

export function useClosePanel(composer: ComposerDrafts, live: RefObject<LiveView>, focusComposer: () => void) {
  const { setView, setSearchMode } = composer;
  return useCallback(() => {
    const returnToSearch = live.current.view.returnToSearch;
    setView(closeChatState);
    if (returnToSearch) {
      setSearchMode(true);
      focusComposer();
    }
  }, [focusComposer, live, setView, setSearchMode]);
}

export function useChatStrip(options: {
  engine: ConversationEngine;
  composer: ComposerDrafts;
  allChats: readonly Chat[];
  pins: readonly string[];
  t(phrase: string): string;
  closePanel(): void;
  focusComposer(): void;
}) {
  const { engine, composer, allChats, pins, t, closePanel, focusComposer } = options;
  const { store, controller } = engine;
  const { view, setView, searchMode, setSearchMode, searchText } = composer;

  const shownChats = useMemo(() => {
    const ordered = displayOrder(allChats, pins).filter((chat) => chat.targetType !== 'auth');
    return searchMode ? searchChats(ordered, searchText) : ordered;
  }, [allChats, pins, searchMode, searchText]);

  const openFromCard = (chatId: string, index: number, viaKeyboard: boolean) => {
    if (view.openChatId === chatId && view.openReason === 'click') {
      closePanel();
      return;
    }
    const chat = allChats.find((c) => c.id === chatId);
    if (!chat) return;
    setView((current) => openChatState(current, chatId, { reason: viaKeyboard ? 'keyboard' : 'click', cardIndex: index, fromSearch: searchMode }));
    if (searchMode) setSearchMode(false);
    if (chat.unreadCount) store.updateChat(chatId, (c) => ({ ...c, unreadCount: 0 }));
    controller.markRead(chatId);
    if (!chat.roundtableAwaitingStart && chat.targetType !== 'auth') focusComposer();
  };

  // Stable for the strip, which so skips the keys typed in the composer.
  const openFromCardRef = useLatest(openFromCard);
  const actions = useMemo(
    () => ({
      t: (phrase: string) => t(phrase),
      onOpen: (chatId: string, index: number, viaKeyboard: boolean) => openFromCardRef.current(chatId, index, viaKeyboard),
      onTogglePin: (id: string) => controller.togglePin(id),
      onDelete: (id: string) => controller.deleteChat(id),
      onSeen: (id: string) => setView((current) => markSeenUnread(current, id)),
      onMovePin: (dragged: string, targetId: string) => controller.movePin(dragged, targetId),
    }),
    [t, controller, openFromCardRef, setView],
  );

  return { shownChats, actions };
}
