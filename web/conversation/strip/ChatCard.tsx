import { Pin, X } from 'lucide-react';
import { memo, useEffect, useRef, type DragEvent, type KeyboardEvent, type ReactNode } from 'react';
import { highlightSearch } from '../../render/searchAndReveal';
import type { Chat } from '../chats/types';
import { pendingCardText } from '../sending/pendingIndicator';
import { cardSummaryOf, modelLabelOf, SEEN_UNREAD_MS } from './stripText';

export interface ChatCardProps {
  chat: Chat;
  index: number;
  open: boolean;
  selected: boolean;
  pinned: boolean;
  seenUnread: boolean;
  searchQuery: string;
  /** The card that takes Tab in the strip (roving focus). */
  tabbable: boolean;
  t: (phrase: string) => string;
  actions: CardActions;
}

/** What a card asks of its strip; the same object for every card and render. */
export interface CardActions {
  /** Whether a hover may be handled now; else runs `later` when it may. */
  hoverAllowed(later: () => void): boolean;
  onOpen(chatId: string, index: number, viaKeyboard: boolean): void;
  onTogglePin(chatId: string): void;
  onClose(chatId: string): void;
  onSeen(chatId: string): void;
  onArrow(index: number, key: string): void;
  onDragPinned(event: DragEvent, chatId: string): void;
  onDropPinned(event: DragEvent, chatId: string): void;
  registerFace(index: number, element: HTMLButtonElement | null): void;
}

const FOCUS_RING = 'focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-blue-400';

export const ChatCard = memo(function ChatCard(props: ChatCardProps) {
  const { chat, t, searchQuery, actions } = props;
  const hoverTimer = useRef<number | null>(null);
  const pressedAt = useRef(0);
  useEffect(() => () => {
    if (hoverTimer.current !== null) window.clearTimeout(hoverTimer.current);
  }, []);

  const pending = pendingCardText(chat);
  const unread = chat.unreadCount > 0;
  const mark = (text: string, key: string): ReactNode => highlightSearch(text, searchQuery, true, `${chat.id}-${key}`);

  const startSeenTimer = () => {
    if (!unread || props.seenUnread) return;
    const start = () => {
      if (hoverTimer.current !== null) window.clearTimeout(hoverTimer.current);
      hoverTimer.current = window.setTimeout(() => actions.onSeen(chat.id), SEEN_UNREAD_MS);
    };
    if (actions.hoverAllowed(start)) start();
  };
  const stopSeenTimer = () => {
    if (hoverTimer.current !== null) window.clearTimeout(hoverTimer.current);
    hoverTimer.current = null;
  };
  const onFaceKey = (event: KeyboardEvent<HTMLButtonElement>) => {
    if (['ArrowLeft', 'ArrowRight', 'Home', 'End'].includes(event.key)) {
      event.preventDefault();
      actions.onArrow(props.index, event.key);
    }
  };
  // A press on pin or close is never the card's click.
  const guardPress = () => {
    pressedAt.current = Date.now();
  };

  const title = chat.title || t('Untitled');
  const buttonTab = props.tabbable ? 0 : -1;
  return (
    <div
      role="listitem"
      data-chat-id={chat.id}
      data-open={props.open || undefined}
      className={`group relative h-[108px] w-[208px] shrink-0 overflow-hidden rounded-2xl border text-left transition-colors ${
        props.open || props.selected ? 'border-blue-400/70 bg-zinc-800/95' : 'border-zinc-700/70 bg-zinc-900/90 hover:bg-zinc-800/90'
      }`}
      draggable={props.pinned}
      onDragStart={(event) => actions.onDragPinned(event, chat.id)}
      onDragOver={(event) => {
        if (props.pinned) event.preventDefault();
      }}
      onDrop={(event) => actions.onDropPinned(event, chat.id)}
      onMouseEnter={startSeenTimer}
      onMouseLeave={stopSeenTimer}
    >
      {chat.status === 'pending' && (
        <div className="absolute inset-x-0 top-0 h-[2px] overflow-hidden" aria-hidden>
          <div className="pelko-card-progress h-full w-1/3 bg-blue-400" />
        </div>
      )}
      <button
        ref={(element) => actions.registerFace(props.index, element)}
        type="button"
        tabIndex={buttonTab}
        aria-current={props.open ? 'true' : undefined}
        aria-label={`${title}${unread ? ` (${chat.unreadCount})` : ''}`}
        className={`flex h-full w-full flex-col gap-1 rounded-2xl px-3 pt-2.5 pb-2 text-left ${FOCUS_RING}`}
        onFocus={startSeenTimer}
        onBlur={stopSeenTimer}
        onKeyDown={onFaceKey}
        onClick={(event) => {
          if (Date.now() - pressedAt.current < 500) return;
          actions.onOpen(chat.id, props.index, event.detail === 0);
        }}
      >
        <span className="flex h-5 items-center gap-1.5 pr-12 text-[11px] font-medium tracking-wide text-zinc-400 uppercase">
          <span className="truncate">{mark(modelLabelOf(chat), 'label')}</span>
          {unread &&
            (props.seenUnread ? (
              <span className="pelko-unread-dot h-1.5 w-1.5 shrink-0 rounded-full bg-blue-400" aria-hidden />
            ) : (
              <span className="pelko-unread-badge min-w-4 shrink-0 rounded-full bg-blue-500 px-1 text-center text-[10px] leading-4 text-white">
                {chat.unreadCount}
              </span>
            ))}
        </span>
        <span className="truncate text-[13px] font-semibold text-zinc-100">{mark(title, 'title')}</span>
        {pending === 'dots' ? (
          <span className="pelko-typing-dots flex gap-1 pt-1" aria-hidden>
            <span />
            <span />
            <span />
          </span>
        ) : pending === 'Waiting' ? (
          <span className="flex items-center gap-1.5 text-[12px] text-zinc-400">
            <span className="h-1.5 w-1.5 rounded-full bg-amber-400" aria-hidden />
            {t('Waiting')}
          </span>
        ) : (
          <span className="line-clamp-2 text-[12px] leading-snug text-zinc-400">{mark(cardSummaryOf(chat), 'summary')}</span>
        )}
      </button>
      <div className="absolute top-1.5 right-1.5 flex gap-0.5">
        <button
          type="button"
          tabIndex={buttonTab}
          aria-label={t(props.pinned ? 'Unpin chat' : 'Pin chat')}
          title={t(props.pinned ? 'Unpin chat' : 'Pin chat')}
          aria-pressed={props.pinned}
          onPointerDown={guardPress}
          onClick={(event) => {
            event.stopPropagation();
            actions.onTogglePin(chat.id);
          }}
          className={`rounded-md p-1 text-zinc-400 hover:bg-zinc-700 hover:text-zinc-100 ${FOCUS_RING} ${
            props.pinned ? 'opacity-100' : 'opacity-0 group-focus-within:opacity-100 group-hover:opacity-100 focus-visible:opacity-100'
          }`}
        >
          <Pin size={13} fill={props.pinned ? 'currentColor' : 'none'} aria-hidden />
        </button>
        <button
          type="button"
          tabIndex={buttonTab}
          aria-label={t('Close chat')}
          title={t('Close chat')}
          onPointerDown={guardPress}
          onClick={(event) => {
            event.stopPropagation();
            actions.onClose(chat.id);
          }}
          className={`rounded-md p-1 text-zinc-400 opacity-0 group-focus-within:opacity-100 group-hover:opacity-100 hover:bg-zinc-700 hover:text-zinc-100 focus-visible:opacity-100 ${FOCUS_RING}`}
        >
          <X size={13} aria-hidden />
        </button>
      </div>
    </div>
  );
});
