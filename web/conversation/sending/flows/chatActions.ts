// Small actions on one chat: delete it, start an edit, open the routing note,
// show a version.
import { applyVersion, nextEditVersionIndex } from '../../chats/editVersions';
import type { SendingContext } from '../steps/context';

export function chatActions(ctx: SendingContext, unpin: (chatId: string) => void) {
  const { deps } = ctx;
  return {
    deleteChat(chatId: string): void {
      const chat = deps.store.getChat(chatId);
      if (!chat) return;
      if (chat.backendConversationId != null && chat.backendGroupId != null) {
        deps.api
          .hideConversation(chat.backendConversationId, chat.backendGroupId)
          .catch((error) => deps.log('[CommandInput] Failed to hide chat-message conversation:', error));
      }
      const wasOpenSignIn = chat.targetType === 'auth' && !chat.pelkoFlow && deps.view.isOpenVisible(chatId);
      deps.store.removeChats((c) => c.id === chatId);
      unpin(chatId);
      deps.view.chatRemoved(chatId);
      if (wasOpenSignIn && !ctx.signedIn()) ctx.pending.question = null;
    },
    /** Starts editing a user message: the version index its new text will get. */
    beginEdit(chatId: string, messageIndex: number): number | null {
      const chat = deps.store.getChat(chatId);
      if (!chat || chat.messages[messageIndex]?.role !== 'user') return null;
      ctx.guard.clear();
      return nextEditVersionIndex(chat, messageIndex);
    },
    /** Opens or closes the "Why?" note of an Auto choice. */
    toggleRoutingDetails(chatId: string): void {
      ctx.update(chatId, (c) => (c.routingDetails ? { ...c, routingExpanded: !c.routingExpanded } : c));
    },
    showVersion(chatId: string, editGroupId: string, index: number): void {
      ctx.update(chatId, (c) => applyVersion(c, editGroupId, index));
    },
  };
}
