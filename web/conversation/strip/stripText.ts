// What a chat card says.
import type { Chat } from '../chats/types';

export function modelLabelOf(chat: Chat): string {
  const model = chat.model;
  if (model?.id === 'all' || chat.targetType === 'all') return 'Consensus';
  if (model?.id === 'auto') return 'Auto';
  const name = (model?.name ?? '').trim();
  return name || (chat.chatTitle ?? '').trim().split(/\s+/)[0] || '';
}

export function cardSummaryOf(chat: Chat): string {
  return chat.summary || chat.response || chat.query || '';
}

/** Hovering is ignored while the strip scrolls by wheel, and shortly after. */
export const WHEEL_HOVER_GUARD_MS = 90;
export const GUARDED_HOVER_DELAY_MS = 20;
export const SEEN_UNREAD_MS = 220;
export const CARD_BUTTON_PRESS_GUARD_MS = 500;
