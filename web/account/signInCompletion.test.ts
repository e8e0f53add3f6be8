import { describe, expect, it, vi } from 'vitest';
import { COMPLETION_TEXTS, completeSignIn, focusWithRetry, type SignInCompletionContext } from './signInCompletion';
import { createSignInFormStore, signedInOutcome } from './signInOperations';

const user = { id: 5, email: 'a@b.c' };

function harness({ pending = false, download = false } = {}) {
  const timers: Array<{ run: () => void; delayMs: number }> = [];
  const form = createSignInFormStore();
  form.update({ password: 'secret', error: 'old' });
  const ctx: SignInCompletionContext = {
    form,
    translate: (phrase) => phrase,
    addAnswer: vi.fn(),
    notifySuccess: vi.fn(),
    signIn: vi.fn(),
    removeStoredRecord: vi.fn(),
    clearRelogin: vi.fn(),
    fromDownloadChat: () => download,
    startDownload: vi.fn(),
    hasPendingQuestion: () => pending,
    removeSignInChats: vi.fn(),
    focusMainInput: vi.fn(),
    setTimer: (run, delayMs) => timers.push({ run, delayMs }),
  };
  return { ctx, form, timers };
}

describe('completing a sign-in', () => {
  it('closes the chat after 2 seconds and focuses the main input when no question waits', () => {
    const h = harness();
    completeSignIn(h.ctx, signedInOutcome(user));
    expect(h.ctx.signIn).toHaveBeenCalledWith({ user });
    expect(h.ctx.clearRelogin).toHaveBeenCalled();
    expect(h.form.get()).toMatchObject({ info: 'Logged in', error: '', password: '' });
    expect(vi.mocked(h.ctx.addAnswer).mock.calls.map(([text]) => text)).toEqual([
      'Signed in successfully',
      COMPLETION_TEXTS.closing,
    ]);
    expect(h.ctx.notifySuccess).toHaveBeenCalledWith(COMPLETION_TEXTS.closing);
    expect(h.timers.map((t) => t.delayMs)).toEqual([2000]);
    expect(h.ctx.removeSignInChats).not.toHaveBeenCalled();
    h.timers[0].run();
    expect(h.ctx.removeSignInChats).toHaveBeenCalled();
    expect(h.ctx.focusMainInput).toHaveBeenCalled();
  });

  it('closes at once for a waiting question and leaves the focus alone', () => {
    const h = harness({ pending: true });
    completeSignIn(h.ctx, signedInOutcome(user));
    expect(h.ctx.notifySuccess).toHaveBeenCalledWith(COMPLETION_TEXTS.reopening);
    expect(h.timers.map((t) => t.delayMs)).toEqual([0]);
    h.timers[0].run();
    expect(h.ctx.focusMainInput).not.toHaveBeenCalled();
  });

  it('starts the download when the download chat showed the form', () => {
    const h = harness({ download: true });
    completeSignIn(h.ctx, signedInOutcome(user));
    expect(h.ctx.startDownload).toHaveBeenCalled();
    expect(h.ctx.notifySuccess).toHaveBeenCalledWith('Logged in');
    expect(h.timers).toEqual([]);
  });

  it('stays signed out after a registration whose log-in did not go through', () => {
    const h = harness();
    const message = 'Account created. Please sign in to continue.';
    completeSignIn(h.ctx, { success: true, message, user: null, session: null });
    expect(h.ctx.signIn).not.toHaveBeenCalled();
    expect(h.ctx.removeStoredRecord).toHaveBeenCalled();
    expect(h.form.get().info).toBe(message);
    expect(h.ctx.notifySuccess).toHaveBeenCalledWith(message);
  });

  it('fails an unsuccessful outcome', () => {
    const h = harness();
    expect(() => completeSignIn(h.ctx, { success: false, message: '', user: null, session: null })).toThrow(
      'Authentication failed',
    );
  });
});

describe('focusWithRetry', () => {
  it('tries again at most ten times, 30 ms apart, until the element holds the focus', () => {
    const delays: number[] = [];
    const queue: Array<() => void> = [];
    const element = { focus: vi.fn() } as unknown as HTMLElement;
    let active: Element | null = null;
    focusWithRetry(() => element, () => active, (run, ms) => {
      delays.push(ms);
      queue.push(run);
    });
    queue.shift()!();
    active = element as unknown as Element;
    queue.shift()!();
    expect(queue).toEqual([]);
    expect(vi.mocked(element.focus)).toHaveBeenCalledTimes(3);
    expect(delays).toEqual([30, 30]);

    const never: number[] = [];
    const pending: Array<() => void> = [];
    focusWithRetry(() => element, () => null, (run, ms) => {
      never.push(ms);
      pending.push(run);
    });
    while (pending.length) pending.shift()!();
    expect(never).toHaveLength(9);
  });
});
