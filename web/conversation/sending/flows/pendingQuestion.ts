// The question a guest asked before signing in, sent once the account is ready.
import { usableAttachments } from '../../chats/attachments';
import type { NewChatOptions, PendingQuestion } from '../engineTypes';
import type { SendingContext } from '../steps/context';
import { submitNew } from './newChat';

export interface ReplayConditions {
  restoreRunning: boolean;
  reopenRequested?: boolean;
}

/** Sends the kept question when the account is ready; true when it went out. */
export function replayPendingQuestion(ctx: SendingContext, conditions: ReplayConditions): boolean {
  const { deps } = ctx;
  const question = ctx.pending.question;
  if (!question || !question.text || !ctx.signedIn() || !deps.config().configLoaded || conditions.restoreRunning) {
    return false;
  }
  if (!deps.view.openChatIsSystemOrNone() && !conditions.reopenRequested) return false;
  const removed = deps.store.removeChats((c) => c.targetType === 'auth');
  for (const chat of removed) deps.view.chatRemoved(chat.id);
  ctx.pending.question = null;
  const options: NewChatOptions = {
    targetId: question.targetId,
    participants: question.participants,
    attachments: question.attachments,
  };
  if (question.autoOrganizationId !== undefined) options.autoOrganizationId = question.autoOrganizationId;
  ctx.guard.clear();
  void submitNew(ctx, question.text, options);
  return true;
}

export function pendingQuestionControls(ctx: SendingContext) {
  return {
    replayPendingQuestion: (conditions: ReplayConditions) => replayPendingQuestion(ctx, conditions),
    pendingQuestion: () => ctx.pending.question,
    /** Keeps a guest's question that the sign-in chat took, to be sent after sign-in. */
    holdPendingQuestion(question: PendingQuestion) {
      ctx.pending.question = { ...question, attachments: usableAttachments(question.attachments) };
    },
    discardPendingQuestion() {
      ctx.pending.question = null;
    },
  };
}
