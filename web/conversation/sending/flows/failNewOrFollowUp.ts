// A new chat or follow-up whose request failed: a toast, the failure as the
// answer, the chat ready again.
import { failureAnswer, FALLBACK_FOLLOW_UP } from '../failures';
import { failureArrived } from '../steps/answerArrival';
import { appendFailure, type EditTarget } from '../steps/appendAnswer';
import { answeredChat } from '../steps/chatRouting';
import type { SendingContext } from '../steps/context';

export interface FailedSend {
  chatId: string;
  requestId: string;
  language: string;
  fallback: string;
  edit?: EditTarget | null;
}

export function failNewOrFollowUp(ctx: SendingContext, send: FailedSend, error: unknown): void {
  const chat = ctx.deps.store.getChat(send.chatId);
  const failure = failureAnswer(error, send.fallback, (phrase, values) => ctx.t(send.language, phrase, values), {
    agentName: chat?.model?.name,
  });
  ctx.deps.notifyError(failure.text);
  appendFailure(
    ctx.answers,
    {
      chatId: send.chatId,
      requestId: send.requestId,
      edit: send.edit,
      // A follow-up's failure stays marked as the error of its exchange.
      errorStatus: send.fallback === FALLBACK_FOLLOW_UP,
      settle: answeredChat(ctx.answers, send.language),
    },
    failure,
  );
  failureArrived(ctx.answers, send.chatId);
}
