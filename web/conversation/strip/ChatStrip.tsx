import { ChevronLeft, ChevronRight } from 'lucide-react';
import { memo, useCallback, useDeferredValue, useEffect, useLayoutEffect, useMemo, useRef, useState, type DragEvent, type RefObject, type WheelEvent } from 'react';
import './strip.css';
import type { Chat } from '../chats/types';
import { ChatCard, type CardActions } from './ChatCard';
import { GUARDED_HOVER_DELAY_MS, WHEEL_HOVER_GUARD_MS } from './stripText';
import { warmAnswerModules } from '../../render/modules';

export interface ChatStripProps {
  chats: readonly Chat[];
  openChatId: string | null;
  selectedIndex: number | null;
  pins: readonly string[];
  seenUnread: readonly string[];
  searchQuery: string;
  t: (phrase: string) => string;
  onOpen(chatId: string, index: number, viaKeyboard: boolean): void;
  onTogglePin(chatId: string): void;
  onDelete(chatId: string): void;
  onSeen(chatId: string): void;
  onMovePin(draggedId: string, targetId: string): void;
}

const DRAG_TYPE = 'application/x-pelko-chat';
const WARM_RENDERER_AFTER_MS = 3000;

/** Whether cards lie beyond the strip's left and right edges. */
function useHiddenCards(strip: RefObject<HTMLDivElement | null>, count: number) {
  const [hidden, setHidden] = useState({ left: false, right: false });
  const measure = useCallback(() => {
    const element = strip.current;
    if (!element) return;
    const left = element.scrollLeft > 1;
    const right = element.scrollLeft + element.clientWidth < element.scrollWidth - 1;
    setHidden((was) => (was.left === left && was.right === right ? was : { left, right }));
  }, [strip]);
  useLayoutEffect(measure, [measure, count]);
  useEffect(() => {
    window.addEventListener('resize', measure);
    return () => window.removeEventListener('resize', measure);
  }, [measure]);
  return { hidden, measure };
}

const EDGE_BUTTON =
  'pointer-events-auto absolute top-1/2 z-10 flex h-8 w-8 -translate-y-1/2 items-center justify-center rounded-full border border-zinc-700 bg-zinc-900/95 text-zinc-200 shadow-lg hover:bg-zinc-800';

/** The chats as a horizontal strip of cards: arrows move between cards, a vertical wheel scrolls sideways. */
export const ChatStrip = memo(function ChatStrip(props: ChatStripProps) {
  // A restore can bring hundreds of cards at once: drawing them is deferred
  // work the page may interrupt, not one long task.
  const chats = useDeferredValue(props.chats);
  const { pins } = props;
  const strip = useRef<HTMLDivElement>(null);
  const faces = useRef<Array<HTMLButtonElement | null>>([]);
  const guardUntil = useRef(0);
  const laterTimer = useRef<number | null>(null);
  // The cards get actions that never change, so an unchanged card is not drawn again.
  const latest = useRef({ props, chats });
  latest.current = { props, chats };
  useEffect(() => () => {
    if (laterTimer.current !== null) window.clearTimeout(laterTimer.current);
  }, []);
  // A chat in the strip will be opened sooner or later: have its answers'
  // renderer ready, once the list has stopped growing (a restore comes first).
  const chatCount = chats.length;
  useEffect(() => {
    if (chatCount === 0) return undefined;
    let cancelWarm = () => {};
    const timer = window.setTimeout(() => (cancelWarm = warmAnswerModules()), WARM_RENDERER_AFTER_MS);
    return () => {
      window.clearTimeout(timer);
      cancelWarm();
    };
  }, [chatCount]);

  const focusIndex =
    props.selectedIndex !== null && props.selectedIndex < chats.length
      ? props.selectedIndex
      : Math.max(0, chats.findIndex((chat) => chat.id === props.openChatId));

  const actions = useMemo<CardActions>(
    () => ({
      hoverAllowed(later) {
        const wait = guardUntil.current - Date.now();
        if (wait <= 0) return true;
        if (laterTimer.current !== null) window.clearTimeout(laterTimer.current);
        laterTimer.current = window.setTimeout(later, wait + GUARDED_HOVER_DELAY_MS);
        return false;
      },
      onOpen: (chatId, index, viaKeyboard) => latest.current.props.onOpen(chatId, index, viaKeyboard),
      onTogglePin: (chatId) => latest.current.props.onTogglePin(chatId),
      onClose: (chatId) => latest.current.props.onDelete(chatId),
      onSeen: (chatId) => latest.current.props.onSeen(chatId),
      onArrow(index, key) {
        const last = latest.current.chats.length - 1;
        const next =
          key === 'Home' ? 0 : key === 'End' ? last : key === 'ArrowLeft' ? Math.max(0, index - 1) : Math.min(last, index + 1);
        const face = faces.current[next];
        face?.focus();
        face?.scrollIntoView?.({ block: 'nearest', inline: 'nearest' });
      },
      onDragPinned(event: DragEvent, chatId: string) {
        if (!latest.current.props.pins.includes(chatId)) {
          event.preventDefault();
          return;
        }
        event.dataTransfer.setData(DRAG_TYPE, chatId);
        event.dataTransfer.effectAllowed = 'move';
      },
      onDropPinned(event: DragEvent, chatId: string) {
        const dragged = event.dataTransfer.getData(DRAG_TYPE);
        if (!dragged || !latest.current.props.pins.includes(chatId)) return;
        event.preventDefault();
        latest.current.props.onMovePin(dragged, chatId);
      },
      registerFace(index, element) {
        faces.current[index] = element;
      },
    }),
    [],
  );

  const onWheel = (event: WheelEvent<HTMLDivElement>) => {
    const element = strip.current;
    if (!element || Math.abs(event.deltaY) <= Math.abs(event.deltaX)) return;
    element.scrollLeft += event.deltaY;
    guardUntil.current = Date.now() + WHEEL_HOVER_GUARD_MS;
  };

  const { hidden, measure } = useHiddenCards(strip, chats.length);
  // Cards past an edge are announced by a button on that edge, which pages the strip.
  const page = (direction: 1 | -1) => {
    const element = strip.current;
    if (element) element.scrollBy({ left: direction * element.clientWidth * 0.8, behavior: 'smooth' });
  };

  if (chats.length === 0) return null;
  return (
    <div className="relative">
      {hidden.left && (
        <button type="button" aria-label={props.t('Earlier chats')} data-tip={props.t('Earlier chats')} className={`${EDGE_BUTTON} left-2`} onClick={() => page(-1)}>
          <ChevronLeft size={16} aria-hidden />
        </button>
      )}
      {hidden.right && (
        <button type="button" aria-label={props.t('More chats')} data-tip={props.t('More chats')} className={`${EDGE_BUTTON} right-2`} onClick={() => page(1)}>
          <ChevronRight size={16} aria-hidden />
        </button>
      )}
      <div
        ref={strip}
        onWheel={onWheel}
        onScroll={measure}
        className="pelko-chat-strip pointer-events-auto w-screen max-w-full overflow-x-auto pt-1 pb-3 [scrollbar-width:none]"
      >
        {/* Centred while the cards fit; scrolls from the first card once they do not. */}
        <div role="list" aria-label={props.t('Chats')} className="mx-auto flex w-max min-w-full justify-center gap-3 px-4">
        {chats.map((chat, index) => (
          <ChatCard
            key={chat.id}
            chat={chat}
            index={index}
            open={chat.id === props.openChatId}
            selected={index === props.selectedIndex}
            pinned={pins.includes(chat.id)}
            seenUnread={props.seenUnread.includes(chat.id)}
            searchQuery={props.searchQuery}
            tabbable={index === focusIndex}
            t={props.t}
            actions={actions}
          />
        ))}
        </div>
      </div>
    </div>
  );
});
