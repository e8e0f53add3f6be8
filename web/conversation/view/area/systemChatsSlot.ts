import type { ReactNode } from 'react';
import type { Chat } from '../../chats/types';

/** The system chats beside the view: their open chat, their panel and their hold on the composer. */
export interface SystemChatsSlot {
  openChat: Chat | null;
  lockedPlaceholder: string | null;
  submit(text: string): 'taken' | 'kept' | 'none';
  panel: ReactNode;
  /** Escape closes this panel as it closes an open chat; a panel without it keeps Escape. */
  close?(): void;
  /** A legacy ticket fills the panel: it counts as an open chat and takes no attachments. */
  ticketOpen?: boolean;
}
