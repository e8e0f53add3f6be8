// The reply a restored chat was still waiting for when the app closed, asked
// again once after the history restore.
import { detectLanguage } from '../../../i18n/detectLanguage';
import { stableRequestId } from '../../chats/stableRequestId';
import { withoutTrailingInterrupted, type Chat, type ChatMessage } from '../../chats/types';
import { conversationContent } from '../completion';
import { EMPTY_ANSWER, failureAnswer, FALLBACK_RESUME } from '../failures';
import { appendAnswer, appendFailure } from '../steps/appendAnswer';
import { askTarget } from '../steps/askTarget';
import { answeredChat, lastUserText, targetOfChat } from '../steps/chatRouting';
import type { SendingContext } from '../steps/context';

export const RESUME_WINDOW_MS = 15 * 60 * 1000;

/**
 * The chat's last message when it is a user message the chat still awaits an
 * answer to, recently enough; what was written of a broken-off answer to it
 * does not count.
 */
function awaitedMessage(ctx: SendingContext, chat: Chat | undefined): ChatMessage | null {
  const last = chat ? withoutTrailingInterrupted(chat.messages).at(-1) : undefined;
  if (!chat || !last || chat.status !== 'pending' || last.role !== 'user') return null;
  if (chat.targetType === 'auth' || chat.targetType === 'all' || chat.targetType === 'support') return null;
  const sentAt = last.backendSendTime ? Date.parse(last.backendSendTime) : chat.createdAt;
  if (!Number.isFinite(sentAt) || ctx.deps.now() - sentAt > RESUME_WINDOW_MS) return null;
  return last;
}

export async function resumeInterrupted(
  ctx: SendingContext,
  usedResumeKeys: Set<string>,
  chatId: string,
  resumeKey: string,
): Promise<'skipped' | 'resumed'> {
  if (usedResumeKeys.has(resumeKey)) return 'skipped';
  usedResumeKeys.add(resumeKey);
  const chat = ctx.deps.store.getChat(chatId);
  const last = awaitedMessage(ctx, chat);
  if (!chat || !last) return 'skipped';

  const lastText = lastUserText(chat);
  const language = lastText ? detectLanguage(lastText) : chat.routingLanguage || ctx.deps.language.interfaceLanguage();
  const requestId = last.backendRequestId || stableRequestId('resume', chat.chatId, resumeKey);
  const target = targetOfChat(ctx.answers, chat, 'resume', 'Agent routing is missing for this restored chat.');
  const outcome = await askTarget(ctx.answers, target, {
    chatId,
    threadKey: chat.chatId,
    messages: conversationContent(chat.messages),
    requestId,
    text: lastText,
    language,
    emptyAnswer: EMPTY_ANSWER,
  });
  if (outcome.aborted) return 'resumed';
  const stillAwaited = (c: Chat) => c.status === 'pending' && withoutTrailingInterrupted(c.messages).at(-1) === last;
  const settle = answeredChat(ctx.answers, language, true);

  if (!outcome.ok) {
    ctx.deps.log('[CommandInput] Failed to resume restored pending chat:', outcome.error);
    const failure = failureAnswer(outcome.error, FALLBACK_RESUME, (phrase, values) => ctx.t(language, phrase, values), {
      agentName: chat.model?.name,
    });
    appendFailure(ctx.answers, { chatId, requestId, errorStatus: true, stillAwaited, settle }, failure);
    if (failure.quota) ctx.deps.view.openChat(chatId, { expanded: true });
    return 'resumed';
  }
  const current = ctx.deps.store.getChat(chatId);
  if (!current || !stillAwaited(current)) return 'resumed';
  appendAnswer(
    ctx.answers,
    {
      chatId,
      requestId,
      settle,
      readFailure: '[CommandInput] Failed to keep resumed restored chat read:',
      agentIdOf: (c) => c.pelkoAgentId ?? null,
    },
    outcome.value,
  );
  return 'resumed';
}
