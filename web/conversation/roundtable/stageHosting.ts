// Which Roundtable the start panel shows: the one it was handed, while that
// chat still exists and still awaits its start.
import type { Chat } from '../chats/types';

export function stagedRoundtable(chats: readonly Chat[], chatId: string | null): Chat | null {
  if (!chatId) return null;
  const chat = chats.find((c) => c.id === chatId);
  return chat && chat.targetType === 'all' && chat.roundtableAwaitingStart ? chat : null;
}
