import { useEffect, useRef, useSyncExternalStore } from 'react';
import { userIdText } from './sessionRecord';
import { createSignInRuntime, type SignInRuntimeOptions } from './signInRuntime';
import type { SignInService } from './signInService';

/**
 * The page's sign-in for the life of the command bar: created once, runs the
 * start-up check on mount, and tries the Telegram launch data whenever nobody
 * is signed in.
 */
export function useSignInService(options: SignInRuntimeOptions): SignInService {
  const service = useRef<SignInService | null>(null);
  if (service.current === null) service.current = createSignInRuntime(options);
  const current = service.current;

  useEffect(() => {
    void current.startupCheck();
  }, [current]);

  const signedIn = useSyncExternalStore(
    current.session.subscribe,
    () => current.session.get().record !== null,
    () => current.session.get().record !== null,
  );
  useEffect(() => {
    if (!signedIn) void current.tryTelegramLaunch();
  }, [current, signedIn]);

  return current;
}

/** Whether the start-up check has ended, and the signed-in user's id text (null: a guest). */
export function useSignInView(service: SignInService): { checked: boolean; userId: string | null } {
  const checked = useSyncExternalStore(service.session.subscribe, () => service.session.get().checked);
  const userId = useSyncExternalStore(service.session.subscribe, () => userIdText(service.session.get().record));
  return { checked, userId: userId || null };
}
