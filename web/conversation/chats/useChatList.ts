import { useSyncExternalStore } from 'react';
import type { ChatStore } from './chatStore';
import type { Chat } from './types';

/** The chat list, redrawn on every replacement. */
export function useChatList(store: ChatStore): readonly Chat[] {
  return useSyncExternalStore(store.subscribe, store.getChats, store.getChats);
}
