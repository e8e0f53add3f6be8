// Puts a follow-up's user message into its chat (or, for an edit, its new
// version with a pending reply) and builds what is sent.
import type { ChatChange } from '../../chats/chatStore';
import { beginEditSend } from '../../chats/editVersions';
import type { Attachment, Chat, ChatMessage } from '../../chats/types';
import { CHOOSING_TEXT } from '../autoRouting';
import { contentOf, conversationContent, type CompletionMessage } from '../completion';
import type { FollowUpInput } from '../engineTypes';
import type { EditTarget } from '../steps/appendAnswer';
import type { SendingContext } from '../steps/context';

export interface PreparedFollowUp {
  userMessage: ChatMessage;
  /** What is sent: the earlier messages, then the new one with its annotations. */
  messages: CompletionMessage[];
  /** Set once the chat took the edit's new version. */
  editTarget(): EditTarget | null;
}

/** A question as the chat keeps it, bound to its thread on the service when there is one. */
export function questionMessage(
  ctx: SendingContext,
  text: string,
  attachments: Attachment[],
  requestId: string,
  thread: { conversationId: number | null; contactId: number | null },
): ChatMessage {
  return {
    role: 'user',
    text,
    timestamp: ctx.stamp(),
    attachments: attachments.length ? attachments : null,
    backendRequestId: requestId,
    backendConversationId: thread.conversationId,
    backendSenderId: thread.contactId,
  };
}

/** Sets the chat pending with the new message; an edit also stops what the chat still awaits. */
export function putFollowUp(
  ctx: SendingContext,
  chat: Chat,
  edit: FollowUpInput['edit'],
  userMessage: ChatMessage,
  language: string,
): PreparedFollowUp {
  let editGroupId: string | null = null;
  const prepared: ChatChange = (c) => {
    let next: Chat = {
      ...c,
      status: c.roundtableAwaitingStart ? c.status : 'pending',
      routingExpanded: c.routingDetails ? c.routingExpanded : false,
      ...(c.targetType === 'auto' && !c.routingDetails
        ? { routingExplanation: ctx.t(language, CHOOSING_TEXT), routingLanguage: language }
        : {}),
    };
    if (edit) {
      const begun = beginEditSend(next, {
        userIndex: edit.messageIndex,
        versionIndex: edit.versionIndex,
        userMessage,
        now: ctx.deps.now(),
      });
      editGroupId = begun.editGroupId;
      next = begun.chat;
    } else {
      next = { ...next, messages: [...next.messages, userMessage] };
    }
    return next;
  };
  if (edit) ctx.registry.abortAll(chat.id);
  ctx.update(chat.id, prepared);
  if (edit) ctx.deps.view.endEdit(chat.id);
  ctx.deps.view.clearComposer(chat.id, 'all');

  const earlier = edit ? chat.messages.slice(0, edit.messageIndex) : chat.messages;
  const block = ctx.deps.hooks?.annotationsBlock?.(earlier) ?? '';
  const { text } = userMessage;
  return {
    userMessage,
    messages: [...conversationContent(earlier), contentOf({ ...userMessage, text: block ? `${text}${block}` : text })],
    editTarget: () => (edit && editGroupId ? { editGroupId, versionIndex: edit.versionIndex } : null),
  };
}
