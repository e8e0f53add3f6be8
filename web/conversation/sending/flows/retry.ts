// A failed answer asked again: the same question to the same target under the
// same request id, so the service keeps one question however often it is
// retried. The failed answer gives way to the new one (for an edit's reply, its
// version does).
import { detectLanguage } from '../../../i18n/detectLanguage';
import type { Chat, ChatMessage } from '../../chats/types';
import { settleEditReply } from '../../chats/editVersions';
import { CHOOSING_TEXT } from '../autoRouting';
import { contentOf, conversationContent } from '../completion';
import { EMPTY_ANSWER, FALLBACK_FOLLOW_UP, isFailedAnswer, rendersAsPaywall } from '../failures';
import { appendAnswer, type EditTarget } from '../steps/appendAnswer';
import { MARK_READ_FAILED } from '../steps/answerArrival';
import { askTarget } from '../steps/askTarget';
import { answeredChat, targetOfChat } from '../steps/chatRouting';
import type { SendingContext } from '../steps/context';
import { failNewOrFollowUp } from './failNewOrFollowUp';

/**
 * A failed answer can be asked again when it is the chat's last message, right
 * after its question, in a settled chat of one agent or Auto that the user owns.
 * A reply-limit refusal is not retried: the pricing card is its way out.
 */
export function canRetry(chat: Chat, index: number): boolean {
  const failed = chat.messages[index];
  const question = chat.messages[index - 1];
  return (
    chat.status === 'ready' &&
    (chat.targetType === 'agent' || chat.targetType === 'auto') &&
    !chat.shareMeta?.isReadonly &&
    index === chat.messages.length - 1 &&
    !!failed &&
    isFailedAnswer(failed) &&
    !rendersAsPaywall(failed) &&
    question?.role === 'user'
  );
}

/** The pending reply that stands in the failed version's place while it is asked again. */
function pendingReply(failed: ChatMessage): ChatMessage {
  return {
    role: 'assistant',
    text: '',
    timestamp: '',
    status: 'pending',
    backendAgentId: failed.backendAgentId ?? null,
    backendAgentName: failed.backendAgentName ?? null,
  };
}

export async function retryFailed(ctx: SendingContext, chatId: string, index: number): Promise<'ignored' | 'sent'> {
  const { deps } = ctx;
  const chat = deps.store.getChat(chatId);
  if (!chat || !canRetry(chat, index)) return 'ignored';
  const failed = chat.messages[index];
  const question = chat.messages[index - 1];
  const edit: EditTarget | null = failed.editGroupId
    ? { editGroupId: failed.editGroupId, versionIndex: failed.editVersionIndex ?? 0 }
    : null;
  const language = question.text ? detectLanguage(question.text) : chat.routingLanguage || deps.language.interfaceLanguage();
  const requestId = failed.backendRequestId || question.backendRequestId || '';

  ctx.update(chatId, (c) => {
    const next: Chat = {
      ...c,
      status: 'pending',
      ...(c.targetType === 'auto' && !c.routingDetails
        ? { routingExplanation: ctx.t(language, CHOOSING_TEXT), routingLanguage: language }
        : {}),
    };
    return edit
      ? settleEditReply(next, edit.editGroupId, edit.versionIndex, pendingReply(failed))
      : { ...next, messages: next.messages.slice(0, index) };
  });

  // What was sent the first time: the earlier exchange, then the question with
  // the annotations of what came before it.
  const earlier = chat.messages.slice(0, index - 1);
  const block = deps.hooks?.annotationsBlock?.(earlier) ?? '';
  const messages = [...conversationContent(earlier), contentOf({ ...question, text: block ? `${question.text}${block}` : question.text })];
  const outcome = await askTarget(ctx.answers, targetOfChat(ctx.answers, chat, 'follow-up', 'Agent routing is missing for this chat.'), {
    chatId,
    threadKey: chat.chatId,
    messages,
    requestId,
    text: question.text,
    language,
    emptyAnswer: EMPTY_ANSWER,
  });
  if (outcome.aborted) return 'sent';
  if (!outcome.ok) {
    deps.log('Error in retried chat:', outcome.error);
    failNewOrFollowUp(ctx, { chatId, requestId, language, fallback: FALLBACK_FOLLOW_UP, edit }, outcome.error);
    return 'sent';
  }
  appendAnswer(ctx.answers, { chatId, requestId, edit, settle: answeredChat(ctx.answers, language), readFailure: MARK_READ_FAILED }, outcome.value);
  return 'sent';
}
