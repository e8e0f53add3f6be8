// The sign-in endpoints of the account service. Every one answers with the
// user record (or, for the status read, nothing for a guest).
import type { JsonRequest, RequestJsonOptions } from './apiClient';
import { basicAuthorization } from './basicAuthorization';
import { asSignInUser, type SignInUser } from './sessionRecord';

export type RequestJsonFn = (
  address: string,
  request?: JsonRequest,
  options?: RequestJsonOptions,
) => Promise<unknown>;

export interface SignUpAnswer {
  /** A text the service wants shown to the user. */
  result: string | null;
}

export interface GoogleSignInBody {
  credential: string;
  entry: string;
  referer: string;
  userLanguage: string;
}

export interface SignUpBody {
  login: string;
  password: string;
  entry: string;
  referer: string;
  userLanguage: string;
}

/** The ways to sign in the service is set up for. */
export interface SignInMethods {
  google: boolean;
  telegram: boolean;
}

/** Every way, for a service that cannot say (an older one, or none reachable). */
export const ALL_SIGN_IN_METHODS: SignInMethods = { google: true, telegram: true };

export function asSignInMethods(answer: unknown): SignInMethods {
  if (!answer || typeof answer !== 'object') return ALL_SIGN_IN_METHODS;
  const { google, telegram } = answer as Record<string, unknown>;
  return { google: google !== false, telegram: telegram !== false };
}

export interface AuthApi {
  status(): Promise<SignInUser | null>;
  methods(): Promise<SignInMethods>;
  logIn(email: string, password: string, code?: string): Promise<SignInUser | null>;
  consumeHandoff(token: string): Promise<SignInUser | null>;
  google(body: GoogleSignInBody): Promise<SignInUser | null>;
  telegramLaunch(bot: string, initData: string): Promise<SignInUser | null>;
  telegramWidget(bot: string, widgetUser: unknown): Promise<SignInUser | null>;
  signUp(body: SignUpBody): Promise<SignUpAnswer>;
  requestPasswordReset(email: string): Promise<void>;
  /** Ends the session on the service, which also drops the cookie. */
  signOut(): Promise<void>;
}

/** The user of an answer: the answer itself, or its `user` field. */
export function userOfAnswer(answer: unknown): SignInUser | null {
  if (!answer || typeof answer !== 'object') return null;
  return asSignInUser((answer as { user?: unknown }).user) ?? asSignInUser(answer);
}

/** A bot user name as paths carry it: trimmed, lower-case, no leading at-sign. */
export function botPathName(bot: string): string {
  return bot.trim().replace(/^@+/, '').toLowerCase();
}

export function createAuthApi(requestJson: RequestJsonFn, apiBase: string): AuthApi {
  const post = (path: string, body: unknown) =>
    requestJson(`${apiBase}${path}`, { method: 'POST', body: JSON.stringify(body) });
  const userOf = async (answer: Promise<unknown>) => userOfAnswer(await answer);

  return {
    status: () => userOf(requestJson(`${apiBase}/auth`)),
    methods: () => requestJson(`${apiBase}/auth/methods`).then(asSignInMethods, () => ALL_SIGN_IN_METHODS),
    logIn(email, password, code) {
      const headers: Record<string, string> = { Authorization: basicAuthorization(email, password) };
      if (code) headers['X-Support-2FA-Code'] = code;
      return userOf(requestJson(`${apiBase}/auth`, { method: 'POST', headers }));
    },
    consumeHandoff: (token) => userOf(post('/auth/session-handoff/consume', { token })),
    google: (body) => userOf(post('/auth/google', { ...body, botName: 'pelko' })),
    telegramLaunch: (bot, initData) =>
      userOf(post(`/auth/telegram/${encodeURIComponent(botPathName(bot))}`, { initData })),
    telegramWidget: (bot, widgetUser) =>
      userOf(post(`/auth/telegram/${encodeURIComponent(botPathName(bot))}/login-widget`, widgetUser)),
    async signUp(body) {
      const answer = (await post('/sign-up', body)) as { result?: unknown } | null;
      const result = typeof answer?.result === 'string' && answer.result.trim() ? answer.result : null;
      return { result };
    },
    async requestPasswordReset(email) {
      await post('/auth/password-reset/request', { email });
    },
    async signOut() {
      await post('/auth/sign-out', {});
    },
  };
}
