// The sign-in form's state and its operations: e-mail and password with the
// Telegram second factor, resend, change credentials, registration with the
// automatic log-in, forgot password, and the external sign-ins' common path.
import { isSecondFactorRequired, PelkoApiError } from './apiError';
import type { AuthApi } from './authApi';
import type { SignInFormMode } from './signInSession';
import type { SignInRecord, SignInUser } from './sessionRecord';
import { createValueStore, type ValueStore } from './valueStore';

export const CODE_LENGTH = 6;

export interface SignInFormState {
  email: string;
  password: string;
  passwordShown: boolean;
  secondFactor: boolean;
  code: string;
  signingIn: boolean;
  resending: boolean;
  resetting: boolean;
  error: string;
  info: string;
}

export const INITIAL_FORM_STATE: SignInFormState = {
  email: '',
  password: '',
  passwordShown: false,
  secondFactor: false,
  code: '',
  signingIn: false,
  resending: false,
  resetting: false,
  error: '',
  info: '',
};

export type SignInFormStore = ValueStore<SignInFormState>;

export function createSignInFormStore(): SignInFormStore {
  return createValueStore<SignInFormState>({ ...INITIAL_FORM_STATE });
}

/** The code field keeps digits only, at most six. */
export function filterCode(text: string): string {
  return text.replace(/\D+/g, '').slice(0, CODE_LENGTH);
}

export const isBusy = (state: SignInFormState) => state.signingIn || state.resending || state.resetting;

/** The common result of every sign-in operation. */
export interface SignInOutcome {
  success: boolean;
  message: string;
  user: SignInUser | null;
  session: SignInRecord | null;
}

export const signedInOutcome = (user: SignInUser): SignInOutcome => ({
  success: true,
  message: 'Signed in successfully',
  user,
  session: { user },
});

export const TEXTS = {
  missingCredentials: 'Please enter email and password.',
  codeNeeded: 'Enter the 2FA code sent to Telegram.',
  codeRejected: 'The 2FA code is invalid or expired. Please try again.',
  credentialsRejected:
    'No account was found for this email, or the password is incorrect. Check the address and try again.',
  failed: 'Authentication failed',
  codeResent: '2FA code resent. Check Telegram.',
  registeredSignedIn: 'Account created and signed in successfully',
  registeredSignedOut: 'Account created. Please sign in to continue.',
  emailFirst: 'Enter your email first.',
  resetSent: 'If an account exists, a reset link has been sent.',
  resetFailed: 'Failed to request password reset.',
} as const;

/**
 * The text a failure carries: the service's own error message when it sent
 * one, else the error's message; empty when there is none.
 */
export function failureText(error: unknown): string {
  if (error instanceof PelkoApiError) {
    const inner = (error.data as { error?: { message?: unknown } } | null)?.error?.message;
    if (typeof inner === 'string' && inner.trim()) return inner.trim();
  }
  if (error instanceof Error) return error.message.trim();
  if (typeof error === 'string') return error.trim();
  return '';
}

/** Only a 401 means rejected credentials; a 403 keeps the service's own text. */
function isUnauthorized(error: unknown): boolean {
  if (error instanceof PelkoApiError) return error.status === 401;
  return error instanceof Error && /HTTP\s+401\b/.test(error.message);
}

export interface RegistrationContext {
  entry: string;
  referer: string;
  userLanguage: string;
}

export interface SignInFormContext {
  api: AuthApi;
  form: SignInFormStore;
  mode(): SignInFormMode;
  translate(phrase: string): string;
  notifyError(text: string): void;
  /** Raises the attempt counter and marks the start-up check done. */
  beginAttempt(): void;
  /** Completes a sign-in; throws when the outcome is a failure. */
  complete(outcome: SignInOutcome): Promise<void> | void;
  registration(): RegistrationContext;
}

function showFailure(ctx: SignInFormContext, text: string): void {
  const shown = ctx.translate(text);
  ctx.form.update({ error: shown });
  ctx.notifyError(shown);
}

function credentials(state: SignInFormState) {
  return { email: state.email.trim(), password: state.password.trim(), code: state.code.trim() };
}

async function register(ctx: SignInFormContext, email: string, password: string): Promise<SignInOutcome> {
  const { result } = await ctx.api.signUp({ login: email, password, ...ctx.registration() });
  try {
    const user = await ctx.api.logIn(email, password);
    if (user) return { success: true, message: result ?? TEXTS.registeredSignedIn, user, session: { user } };
  } catch {
    // The account exists; whatever stopped the log-in (a second factor
    // included), the user signs in from the form.
  }
  return { success: true, message: result ?? TEXTS.registeredSignedOut, user: null, session: null };
}

/** The form's main button, or Enter in a field. `forceLogIn` is Enter in the code field. */
export async function submitCredentials(ctx: SignInFormContext, forceLogIn = false): Promise<void> {
  const state = ctx.form.get();
  if (isBusy(state)) return;
  const { email, password, code } = credentials(state);
  if (!email || !password) {
    ctx.form.update({ error: ctx.translate(TEXTS.missingCredentials) });
    return;
  }
  const mode = forceLogIn ? 'login' : ctx.mode();
  const sendsCode = mode === 'login' && state.secondFactor;
  if (sendsCode && !code) {
    ctx.form.update({ error: ctx.translate(TEXTS.codeNeeded) });
    return;
  }
  ctx.form.update({ signingIn: true, error: '', info: '' });
  ctx.beginAttempt();
  try {
    let outcome: SignInOutcome;
    if (mode === 'register') {
      outcome = await register(ctx, email, password);
    } else {
      const user = await ctx.api.logIn(email, password, sendsCode ? code : undefined);
      outcome = user ? signedInOutcome(user) : { success: false, message: '', user: null, session: null };
    }
    ctx.form.update({ secondFactor: false, code: '' });
    await ctx.complete(outcome);
  } catch (error) {
    if (mode === 'login' && isSecondFactorRequired(error)) {
      ctx.form.update({ secondFactor: true, code: '', error: '', info: ctx.translate(TEXTS.codeNeeded) });
    } else if (isUnauthorized(error)) {
      showFailure(ctx, sendsCode ? TEXTS.codeRejected : TEXTS.credentialsRejected);
    } else {
      showFailure(ctx, failureText(error) || TEXTS.failed);
    }
  } finally {
    ctx.form.update({ signingIn: false });
  }
}

/** "Resend code": the log-in again without the code; a 428 means a new code went out. */
export async function resendCode(ctx: SignInFormContext): Promise<void> {
  const state = ctx.form.get();
  if (isBusy(state)) return;
  const { email, password } = credentials(state);
  if (!email || !password) {
    ctx.form.update({ error: ctx.translate(TEXTS.missingCredentials) });
    return;
  }
  ctx.form.update({ resending: true, error: '', info: '' });
  ctx.beginAttempt();
  try {
    const user = await ctx.api.logIn(email, password);
    if (!user) throw new Error(TEXTS.failed);
    ctx.form.update({ secondFactor: false, code: '' });
    await ctx.complete(signedInOutcome(user));
  } catch (error) {
    if (isSecondFactorRequired(error)) ctx.form.update({ info: ctx.translate(TEXTS.codeResent) });
    else if (isUnauthorized(error)) showFailure(ctx, TEXTS.credentialsRejected);
    else showFailure(ctx, failureText(error) || TEXTS.failed);
  } finally {
    ctx.form.update({ resending: false });
  }
}

export function changeCredentials(form: SignInFormStore): void {
  form.update({ secondFactor: false, code: '', error: '', info: '' });
}

export async function forgotPassword(ctx: SignInFormContext): Promise<void> {
  const state = ctx.form.get();
  if (isBusy(state)) return;
  const email = state.email.trim();
  if (!email) {
    ctx.form.update({ error: ctx.translate(TEXTS.emailFirst), info: '' });
    return;
  }
  ctx.form.update({ resetting: true, error: '', info: '' });
  try {
    await ctx.api.requestPasswordReset(email);
    // The same answer whether or not the account exists.
    ctx.form.update({ info: ctx.translate(TEXTS.resetSent) });
  } catch (error) {
    showFailure(ctx, failureText(error) || TEXTS.resetFailed);
  } finally {
    ctx.form.update({ resetting: false });
  }
}

/** Google, the Telegram widget and Telegram launch data: one request that answers the user. */
export async function externalSignIn(
  ctx: SignInFormContext,
  request: () => Promise<SignInUser | null>,
  fallback: string,
): Promise<void> {
  ctx.form.update({ signingIn: true, error: '', info: '' });
  ctx.beginAttempt();
  try {
    const user = await request();
    if (!user) throw new Error('');
    await ctx.complete(signedInOutcome(user));
  } catch (error) {
    showFailure(ctx, failureText(error) || fallback);
  } finally {
    ctx.form.update({ signingIn: false });
  }
}
