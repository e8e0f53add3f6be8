// The chat view's own state: which chat is open and why, its size, and the
// selected card. Pure transitions; the component keeps the record.

export type OpenReason = 'click' | 'keyboard' | 'external';

export interface ChatViewState {
  openChatId: string | null;
  openReason: OpenReason | null;
  selectedCard: number | null;
  wideChatId: string | null;
  /** Chats the user returned to normal size; a mark wins over the wide id. */
  normalMarks: readonly string[];
  seenUnread: readonly string[];
  /** The open chat came from search mode; closing it returns there. */
  returnToSearch: boolean;
}

export const initialViewState: ChatViewState = {
  openChatId: null,
  openReason: null,
  selectedCard: null,
  wideChatId: null,
  normalMarks: [],
  seenUnread: [],
  returnToSearch: false,
};

export const isWide = (state: ChatViewState, chatId: string) =>
  state.wideChatId === chatId && !state.normalMarks.includes(chatId);

const without = (list: readonly string[], id: string) => list.filter((entry) => entry !== id);

/** Opens a chat; `wide` for shared chats and quota errors, normal size otherwise. */
export function openChatState(
  state: ChatViewState,
  chatId: string,
  options: { reason: OpenReason; cardIndex?: number | null; wide?: boolean; fromSearch?: boolean },
): ChatViewState {
  return {
    ...state,
    openChatId: chatId,
    openReason: options.reason,
    selectedCard: options.cardIndex ?? state.selectedCard,
    wideChatId: options.wide ? chatId : state.wideChatId === chatId ? null : state.wideChatId,
    normalMarks: options.wide ? without(state.normalMarks, chatId) : [...without(state.normalMarks, chatId), chatId],
    seenUnread: without(state.seenUnread, chatId),
    returnToSearch: options.fromSearch ?? false,
  };
}

export function closeChatState(state: ChatViewState): ChatViewState {
  const id = state.openChatId;
  if (!id) return state;
  return {
    ...state,
    openChatId: null,
    openReason: null,
    wideChatId: state.wideChatId === id ? null : state.wideChatId,
    normalMarks: without(state.normalMarks, id),
    returnToSearch: false,
  };
}

export function toggleWideState(state: ChatViewState, chatId: string): ChatViewState {
  if (isWide(state, chatId)) return { ...state, wideChatId: null, normalMarks: [...without(state.normalMarks, chatId), chatId] };
  return { ...state, wideChatId: chatId, normalMarks: without(state.normalMarks, chatId) };
}

export function markSeenUnread(state: ChatViewState, chatId: string): ChatViewState {
  return state.seenUnread.includes(chatId) ? state : { ...state, seenUnread: [...state.seenUnread, chatId] };
}
