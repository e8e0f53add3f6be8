// The stop button: every request of the chat is aborted and, if it was still
// waiting, the chat gets the stop notice instead of an answer.
import { detectLanguage } from '../../../i18n/detectLanguage';
import { settleEditReply } from '../../chats/editVersions';
import { stableRequestId } from '../../chats/stableRequestId';
import type { Chat, ChatMessage } from '../../chats/types';
import { adoptStored } from '../chatBridge';
import { ANSWER_SLOT } from '../liveAnswers';
import { markRead } from '../steps/answerArrival';
import { interruptedAnswer } from '../steps/appendAnswer';
import { lastUserText } from '../steps/chatRouting';
import type { SendingContext } from '../steps/context';

export const STOPPED_TEXT = 'Generation stopped.';

function withStopNotice(chat: Chat, notice: ChatMessage, written: ChatMessage | null): Chat {
  const { text } = notice;
  // An edit's reply placeholder takes the notice as its version.
  const placeholder = chat.messages.find((m) => m.role === 'assistant' && m.status === 'pending' && m.editGroupId);
  const withNotice = placeholder?.editGroupId
    ? settleEditReply(chat, placeholder.editGroupId, placeholder.editVersionIndex ?? 0, notice)
    : { ...chat, messages: [...chat.messages, ...(written ? [written] : []), notice] };
  return {
    ...withNotice,
    status: 'ready',
    routingExplanation: null,
    response: text,
    summary: text,
    ...(chat.responses
      ? { responses: chat.responses.map((r) => (r.status === 'pending' ? { ...r, status: 'error' as const, text } : r)) }
      : {}),
  };
}

export function stopGeneration(ctx: SendingContext, chatId: string): void {
  const { deps } = ctx;
  // What was written so far stays, above the stop notice.
  const live = deps.live?.take(chatId, ANSWER_SLOT) ?? null;
  deps.live?.takeAll(chatId);
  ctx.registry.abortAll(chatId);
  const chat = deps.store.getChat(chatId);
  if (!chat || chat.status !== 'pending') return;
  const lastText = lastUserText(chat);
  const language = lastText ? detectLanguage(lastText) : deps.language.interfaceLanguage();
  const text = ctx.t(language, STOPPED_TEXT);
  const agentId = chat.pelkoAgentId ?? null;
  const requestId = stableRequestId('manual', ctx.userId(), chat.chatId, 'assistant', agentId ?? '', text);
  const notice: ChatMessage = {
    role: 'assistant',
    text,
    timestamp: ctx.stamp(),
    kind: 'text',
    backendAgentName: 'Pelko',
    backendRequestId: requestId,
    backendConversationId: chat.backendConversationId,
  };
  const written = live ? interruptedAnswer(ctx.answers, live.text, live.requestId, chat.backendConversationId) : null;
  ctx.update(chatId, (c) => withStopNotice(c, notice, written));
  void deps.bridge
    .storeMessage(chat.chatTitle, chat.organizationId ?? null, chat.chatId, 'assistant', text, agentId, { requestId })
    .then((stored) => {
      if (!stored) return;
      ctx.update(chatId, (c) => adoptStored(c, requestId, 'assistant', stored));
      if (deps.view.isOpenVisible(chatId)) markRead(ctx.answers, chatId);
    });
}
