// A message typed into an open chat, or an edit of an earlier one.
import { detectLanguage } from '../../../i18n/detectLanguage';
import { attachmentSignature, usableAttachments } from '../../chats/attachments';
import { stableRequestId } from '../../chats/stableRequestId';
import type { Chat } from '../../chats/types';
import { followUpKey } from '../duplicateGuard';
import type { FollowUpInput, SubmitOutcome } from '../engineTypes';
import { EMPTY_ANSWER, FALLBACK_FOLLOW_UP } from '../failures';
import { appendAnswer } from '../steps/appendAnswer';
import { MARK_READ_FAILED } from '../steps/answerArrival';
import { askTarget } from '../steps/askTarget';
import { answeredChat, targetOfChat } from '../steps/chatRouting';
import type { SendingContext } from '../steps/context';
import { failNewOrFollowUp } from './failNewOrFollowUp';
import { putFollowUp, questionMessage } from './followUpMessage';

/** The refusals and hand-offs before anything is sent; null when the follow-up goes ahead. */
function screenFollowUp(ctx: SendingContext, chat: Chat, input: FollowUpInput, text: string): SubmitOutcome | null {
  const { deps } = ctx;
  const interfaceLanguage = deps.language.interfaceLanguage();
  const edit = input.edit ?? null;
  if (!edit && deps.hooks?.dispatchFollowUpCommand?.(chat, text)) {
    deps.view.clearComposer(chat.id, 'all');
    return 'command';
  }
  if (chat.shareMeta?.isReadonly) {
    deps.notifyError(ctx.t(interfaceLanguage, 'Shared chats are read-only'));
    return 'refused';
  }
  if (edit && chat.targetType === 'auth') {
    deps.notifyError(ctx.t(interfaceLanguage, 'This message cannot be edited'));
    return 'refused';
  }
  const sharedMessageSignedOut = chat.pelkoFlow === 'sharedMessage' && !ctx.signedIn();
  if (chat.targetType === 'support' || chat.targetType === 'auth' || sharedMessageSignedOut) {
    deps.hooks?.handleSystemFollowUp?.(chat, input);
    return 'system';
  }
  return null;
}

export async function submitFollowUp(ctx: SendingContext, input: FollowUpInput): Promise<SubmitOutcome> {
  const { deps } = ctx;
  const chat = deps.store.getChat(input.chatId);
  const text = input.text.trim();
  const attachments = usableAttachments(input.attachments);
  if (!chat || (!text && !attachments.length)) return 'ignored';
  const edit = input.edit ?? null;
  const signature = attachmentSignature(attachments);
  if (!ctx.guard.admit(followUpKey(chat.id, edit, text, signature))) return 'duplicate';
  const screened = screenFollowUp(ctx, chat, input, text);
  if (screened) return screened;

  const user = ctx.userId();
  const requestId = edit
    ? stableRequestId('chat-edit', user, chat.chatId, edit.messageIndex, edit.versionIndex, text, signature)
    : stableRequestId('chat', user, chat.chatId, chat.messages.length, '', text, signature);
  if (edit && chat.messages[edit.messageIndex]?.role !== 'user') {
    deps.notifyError(ctx.t(deps.language.interfaceLanguage(), 'Original message is no longer available'));
    deps.view.endEdit(chat.id);
    return 'refused';
  }

  const language = text ? detectLanguage(text) : chat.routingLanguage || deps.language.interfaceLanguage();
  const userMessage = questionMessage(ctx, text, attachments, requestId, {
    conversationId: chat.backendConversationId,
    contactId: chat.backendContactId,
  });
  const { messages, editTarget } = putFollowUp(ctx, chat, edit, userMessage, language);

  if (chat.targetType === 'all') {
    deps.hooks?.continueRoundtable?.(chat.id, { ...input, requestId, messages });
    return 'sent';
  }
  const outcome = await askTarget(ctx.answers, targetOfChat(ctx.answers, chat, 'follow-up', 'Agent routing is missing for this chat.'), {
    chatId: chat.id,
    threadKey: chat.chatId,
    messages,
    requestId,
    text,
    language,
    emptyAnswer: EMPTY_ANSWER,
  });
  if (outcome.aborted) return 'sent';
  const edited = editTarget();
  if (!outcome.ok) {
    deps.log('Error in follow-up chat:', outcome.error);
    failNewOrFollowUp(ctx, { chatId: chat.id, requestId, language, fallback: FALLBACK_FOLLOW_UP, edit: edited }, outcome.error);
    return 'sent';
  }
  // An answer that arrives in the open chat is read there, and the service
  // keeps the mark, so that a restart shows no unread badge for it.
  appendAnswer(
    ctx.answers,
    { chatId: chat.id, requestId, edit: edited, settle: answeredChat(ctx.answers, language), readFailure: MARK_READ_FAILED },
    outcome.value,
  );
  return 'sent';
}
