// What every successful sign-in operation does next: the answer in the chat
// that shows the form, the signed-in state, the notifications, and closing
// the sign-in chat (at once when a guest question waits to be sent again).
import type { SignInFormStore, SignInOutcome } from './signInOperations';
import type { SignInRecord } from './sessionRecord';

export const SIGN_IN_CHAT_CLOSE_DELAY_MS = 2000;

export const COMPLETION_TEXTS = {
  complete: 'Authentication complete.',
  loggedIn: 'Logged in',
  reopening: 'Logged in. Reopening your question.',
  closing: 'Logged in. This chat will close in 2 seconds.',
  accountCreated: 'Account created',
  failed: 'Authentication failed',
} as const;

export interface SignInCompletionContext {
  form: SignInFormStore;
  translate(phrase: string): string;
  /** Adds an assistant answer to the chat that shows the form. */
  addAnswer(text: string): void;
  notifySuccess(text: string): void;
  signIn(record: SignInRecord): void;
  /** Removes the stored record and keeps the guest state. */
  removeStoredRecord(): void;
  /** Clears the "log in again" state of the configuration. */
  clearRelogin(): void;
  /** True when the form is shown by the download chat, which downloads once signed in. */
  fromDownloadChat(): boolean;
  startDownload(): void;
  hasPendingQuestion(): boolean;
  removeSignInChats(): void;
  focusMainInput(): void;
  setTimer(run: () => void, delayMs: number): unknown;
}

export function completeSignIn(ctx: SignInCompletionContext, outcome: SignInOutcome): void {
  const t = ctx.translate;
  if (outcome.success && outcome.user) {
    ctx.addAnswer(t(outcome.message || COMPLETION_TEXTS.complete));
    ctx.signIn(outcome.session ?? { user: outcome.user });
    ctx.clearRelogin();
    ctx.form.update({ info: t(COMPLETION_TEXTS.loggedIn), error: '', password: '' });
    if (ctx.fromDownloadChat()) {
      ctx.addAnswer(t(COMPLETION_TEXTS.loggedIn));
      ctx.notifySuccess(t(COMPLETION_TEXTS.loggedIn));
      ctx.startDownload();
      return;
    }
    const pending = ctx.hasPendingQuestion();
    const text = t(pending ? COMPLETION_TEXTS.reopening : COMPLETION_TEXTS.closing);
    ctx.addAnswer(text);
    ctx.notifySuccess(text);
    ctx.setTimer(
      () => {
        ctx.removeSignInChats();
        if (!pending) ctx.focusMainInput();
      },
      pending ? 0 : SIGN_IN_CHAT_CLOSE_DELAY_MS,
    );
    return;
  }
  if (outcome.success) {
    // An account was created but its automatic log-in did not go through.
    ctx.addAnswer(t(outcome.message || COMPLETION_TEXTS.complete));
    ctx.removeStoredRecord();
    ctx.form.update({ info: t(outcome.message) });
    ctx.notifySuccess(t(outcome.message || COMPLETION_TEXTS.accountCreated));
    return;
  }
  throw new Error(outcome.message || COMPLETION_TEXTS.failed);
}

/** Focuses an element, trying again on later frames until it holds the focus. */
export function focusWithRetry(
  element: () => HTMLElement | null | undefined,
  activeElement: () => Element | null,
  setTimer: (run: () => void, delayMs: number) => unknown,
  attempts = 10,
  delayMs = 30,
): void {
  const target = element();
  target?.focus();
  if (target && activeElement() === target) return;
  if (attempts > 1) setTimer(() => focusWithRetry(element, activeElement, setTimer, attempts - 1, delayMs), delayMs);
}
