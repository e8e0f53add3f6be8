// The conversation engine's entry points: a new chat, a follow-up (or edit), the
// resume of an interrupted reply, stop, pins and the guest's kept question.
// Every outside effect comes in through `SendingDeps`; each flow lives in its
// own module under flows/, over the shared steps under steps/.
import type { FollowUpInput, NewChatOptions, SendingDeps, SubmitOutcome } from './engineTypes';
import { chatActions } from './flows/chatActions';
import { submitFollowUp } from './flows/followUp';
import { submitNew } from './flows/newChat';
import { pendingQuestionControls } from './flows/pendingQuestion';
import { createPinState } from './flows/pins';
import { resumeInterrupted } from './flows/resume';
import { retryFailed } from './flows/retry';
import { stopGeneration } from './flows/stop';
import { markRead } from './steps/answerArrival';
import { createSendingContext } from './steps/context';

export type {
  ConversationHooks,
  ConversationView,
  FollowUpInput,
  LanguageControl,
  NewChatOptions,
  PendingQuestion,
  RoutingConfig,
  SendingDeps,
  SubmitOutcome,
} from './engineTypes';
export { RESUME_WINDOW_MS } from './flows/resume';
export { canRetry } from './flows/retry';
export { STOPPED_TEXT } from './flows/stop';
export { MARK_READ_FAILED } from './steps/answerArrival';

export function createSendingController(deps: SendingDeps) {
  const ctx = createSendingContext(deps);
  const usedResumeKeys = new Set<string>();
  const pins = createPinState(ctx);

  return {
    submitNew: (rawText: string, options?: NewChatOptions): Promise<SubmitOutcome> => submitNew(ctx, rawText, options),
    submitFollowUp: (input: FollowUpInput): Promise<SubmitOutcome> => submitFollowUp(ctx, input),
    resumeInterrupted: (chatId: string, resumeKey: string) => resumeInterrupted(ctx, usedResumeKeys, chatId, resumeKey),
    stopGeneration: (chatId: string) => stopGeneration(ctx, chatId),
    /** Asks a failed answer's question again; see `canRetry`. */
    retryFailed: (chatId: string, index: number) => retryFailed(ctx, chatId, index),
    ...chatActions(ctx, pins.unpin),
    markRead: (chatId: string) => markRead(ctx.answers, chatId),
    ...pins.controls,
    ...pendingQuestionControls(ctx),
    inFlight: (chatId: string) => ctx.registry.inFlight(chatId),
    /** The abort handles, shared with the Roundtable so that stop reaches its round. */
    requestRegistry: ctx.registry,
    /** A fresh chat id that no chat in the list uses. */
    newChatId: ctx.newChatId,
  };
}

export type SendingController = ReturnType<typeof createSendingController>;
