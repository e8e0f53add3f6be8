// The start-up check: a hand-off token in the address first, then the status
// read. A sign-in the user starts meanwhile always wins over this check.
import type { AuthApi } from './authApi';
import type { SignInSession } from './signInSession';
import { findHandoffToken, withoutHandoffParams } from './signInAddresses';

export interface StartupCheckEnvironment {
  api: Pick<AuthApi, 'status' | 'consumeHandoff'>;
  session: SignInSession;
  /** The current page address. */
  href(): string;
  /** The Telegram WebApp object's start parameter, when there is one. */
  telegramStartParam(): string | null;
  /** Replaces the page address without reloading. */
  replaceAddress(href: string): void;
  /** A hand-off sign-in also clears the "log in again" state and the form's error. */
  onHandoffSignedIn(): void;
  logError(message: string, error: unknown): void;
}

export type StartupCheckResult = 'handoff' | 'signed-in' | 'guest' | 'superseded';

export async function runStartupCheck(env: StartupCheckEnvironment): Promise<StartupCheckResult> {
  const { api, session } = env;
  const noted = session.get().attempts;
  const superseded = () => session.get().attempts !== noted;

  const token = findHandoffToken(env.href(), env.telegramStartParam());
  if (token) {
    let user = null;
    try {
      user = await api.consumeHandoff(token);
    } catch (error) {
      env.logError('[CommandInput] Failed to consume Pelko auth handoff:', error);
    }
    // One-time tokens: never leave one in the address, used or not.
    const cleaned = withoutHandoffParams(env.href());
    if (cleaned) {
      try {
        env.replaceAddress(cleaned);
      } catch (error) {
        env.logError('[CommandInput] Failed to clean the auth handoff address:', error);
      }
    }
    if (superseded()) return 'superseded';
    if (user) {
      session.signIn({ user });
      env.onHandoffSignedIn();
      session.markChecked();
      return 'handoff';
    }
  }

  // No network or a refused status read: the cookie cannot be trusted.
  const user = await api.status().catch(() => null);
  if (superseded()) return 'superseded';
  if (user) session.signIn({ user });
  else session.signOut();
  session.markChecked();
  return user ? 'signed-in' : 'guest';
}
