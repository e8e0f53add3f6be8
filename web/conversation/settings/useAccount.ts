import { useCallback, useEffect, useRef, useSyncExternalStore } from 'react';
import type { AccountState } from '../../account/accountStore';
import type { AccountEnvironment } from '../../account/configurationController';
import { createConfigurationRefresh } from '../../account/configurationRefresh';
import { translations, type PlaceholderValues } from '../../i18n/translate';
import { createAccountRuntime, type AccountRuntime } from './accountRuntime';

/** Whether the start-up check has ended, and who is signed in (null: a guest). */
export interface SignInView {
  checked: boolean;
  userId: string | null;
  /** The sign-in record itself: a new record (a new sign-in) loads the configuration again. */
  record?: unknown;
}

/**
 * The account configuration for the life of the command bar: created once,
 * told about every change of the signed-in user, stopped on unmount.
 */
export function useAccountRuntime(signIn: SignInView, overrides?: Partial<AccountEnvironment>): AccountRuntime {
  const runtime = useRef<AccountRuntime | null>(null);
  if (runtime.current === null) runtime.current = createAccountRuntime(overrides);
  const { controller } = runtime.current;

  useEffect(() => () => runtime.current?.controller.dispose(), []);

  useEffect(() => {
    if (!signIn.checked) return;
    controller.userChanged(signIn.userId ? { id: signIn.userId } : null);
  }, [controller, signIn.checked, signIn.userId, signIn.record]);

  return runtime.current;
}

/**
 * Reads the configuration again when the bar is shown and when the window
 * takes the focus, so agents added or moved meanwhile appear without a restart.
 */
export function useConfigurationRefresh(runtime: AccountRuntime, barOpen: boolean): void {
  const refresh = useRef<ReturnType<typeof createConfigurationRefresh> | null>(null);
  if (refresh.current === null) refresh.current = createConfigurationRefresh(() => runtime.controller.reload());
  const { current } = refresh;

  useEffect(() => {
    if (barOpen) void current.request();
  }, [current, barOpen]);

  useEffect(() => {
    const onFocus = () => void current.request();
    window.addEventListener('focus', onFocus);
    return () => window.removeEventListener('focus', onFocus);
  }, [current]);
}

export function useAccountState<T>(runtime: AccountRuntime, pick: (state: AccountState) => T): T {
  const get = useCallback(() => pick(runtime.store.get()), [runtime, pick]);
  return useSyncExternalStore(runtime.store.subscribe, get, get);
}

const pickLanguage = (state: AccountState) => state.language.interfaceLanguage;

/** The phrase lookup in the interface language; draws again when a table arrives. */
export function useTranslator(runtime: AccountRuntime): (key: string, values?: PlaceholderValues | null) => string {
  const language = useAccountState(runtime, pickLanguage);
  const revision = useSyncExternalStore(translations.subscribe, translations.revision, translations.revision);
  return useCallback(
    (key: string, values?: PlaceholderValues | null) => translations.translate(language, key, values),
    // The revision makes a new lookup once the language's table has loaded.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [language, revision],
  );
}
