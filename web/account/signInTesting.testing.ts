// Fakes for the sign-in tests: an account service answering from a script,
// and a form context that records what the user would see.
import { vi } from 'vitest';
import { PelkoApiError } from './apiError';
import type { AuthApi } from './authApi';
import { createSignInFormStore, type SignInFormContext, type SignInOutcome } from './signInOperations';
import type { SignInFormMode } from './signInSession';

export function apiFailure(status: number, body = ''): PelkoApiError {
  return new PelkoApiError({ status, body, path: 'http://service.test/api/auth' });
}

export function fakeAuthApi(overrides: Partial<AuthApi> = {}): AuthApi {
  return {
    status: vi.fn(async () => null),
    methods: vi.fn(async () => ({ google: true, telegram: true })),
    logIn: vi.fn(async () => null),
    consumeHandoff: vi.fn(async () => null),
    google: vi.fn(async () => null),
    telegramLaunch: vi.fn(async () => null),
    telegramWidget: vi.fn(async () => null),
    signUp: vi.fn(async () => ({ result: null })),
    requestPasswordReset: vi.fn(async () => undefined),
    signOut: vi.fn(async () => undefined),
    ...overrides,
  };
}

export function formHarness(api: AuthApi, mode: SignInFormMode = 'login') {
  const form = createSignInFormStore();
  const notices: string[] = [];
  const completed: SignInOutcome[] = [];
  let attempts = 0;
  const ctx: SignInFormContext = {
    api,
    form,
    mode: () => mode,
    translate: (phrase) => phrase,
    notifyError: (text) => notices.push(text),
    beginAttempt: () => {
      attempts += 1;
    },
    complete: (outcome) => {
      if (!outcome.success) throw new Error(outcome.message || 'Authentication failed');
      completed.push(outcome);
    },
    registration: () => ({ entry: '/', referer: 'http://page.test/', userLanguage: 'en' }),
  };
  return { ctx, form, notices, completed, attempts: () => attempts };
}
