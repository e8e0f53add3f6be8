import { useCallback, useEffect, useRef, useState } from 'react';
import type { DesktopBridge } from '../bridge/desktopBridge';
import { HOST_EVENTS } from '../bridge/protocol';
import { warmImageCache } from '../bootstrap/warmImages';
import { SettingsDialog } from './settings/SettingsDialog';
import { useAccountRuntime, useAccountState, useTranslator } from './settings/useAccount';
import { useSettingsOpeners } from './settings/useSettingsOpeners';
import type { AccountState } from '../account/accountStore';
import type { AccountRuntime } from './settings/accountRuntime';
import { useSignInService, useSignInView } from '../account/useSignIn';
import { useSystemChatPanel } from './system/useSystemChatPanel';
import { tableFor } from '../i18n/translate';

export interface CommandBarProps {
  desktopMode?: boolean;
  desktopBridge?: DesktopBridge;
}

const DEFAULT_SHORTCUT_TEXT = 'Cmd+Shift+Space';

const pickLanguage = (state: AccountState) => state.language.interfaceLanguage;
const pickMainSelector = (state: AccountState) => state.mainSelector;

export function CommandBar({ desktopMode = false, desktopBridge }: CommandBarProps) {
  const [open, setOpen] = useState(false);
  // Bumped by every "open-command-bar", so an already open bar still takes the focus.
  const [focusRequest, setFocusRequest] = useState(0);
  const [draft, setDraft] = useState('');
  // The Settings dialog's shortcut text; the host's canonical form once it answers.
  const [shortcut, setShortcut] = useState(DEFAULT_SHORTCUT_TEXT);
  const input = useRef<HTMLInputElement>(null);
  // Sign-in first: the configuration waits for its start-up check. Its texts
  // follow the configuration's interface language, read when they are shown.
  const accountRef = useRef<AccountRuntime | null>(null);
  const signIn = useSignInService({
    translate: (phrase) => accountRef.current?.controller.t(phrase) ?? phrase,
    interfaceLanguage: () => accountRef.current?.store.get().language.interfaceLanguage ?? 'en',
  });
  const signInView = useSignInView(signIn);
  // Projects, agents, settings and the Settings dialog; the main target lives there.
  const account = useAccountRuntime(signInView, {
    showSignInError: (text) => signIn.form.update({ error: text }),
  });
  accountRef.current = account;
  useEffect(() => signIn.setPageHooks({ clearRelogin: () => account.store.update({ logInAgain: false }) }), [signIn, account]);
  // A completed sign-in ends the log-in-again state of the configuration.
  useEffect(
    () => signIn.setPageHooks({ clearRelogin: () => account.controller.clearLogInAgain() }),
    [signIn, account],
  );
  const t = useTranslator(account);
  const language = useAccountState(account, pickLanguage);
  const systemChats = useSystemChatPanel({ signIn, language, t, mainInput: input, signedIn: signInView.userId !== null });
  const composerPlaceholder = systemChats.lockedPlaceholder ?? tableFor(language).commandInput.placeholders.default[0] ?? '';
  const mainSelector = useAccountState(account, pickMainSelector);
  useSettingsOpeners(account);

  const close = useCallback(() => {
    setOpen(false);
    if (!desktopMode || !desktopBridge) return;
    desktopBridge.hideWindow().catch((error) => {
      console.warn('[CommandInput] Failed to hide desktop window:', error);
    });
  }, [desktopMode, desktopBridge]);

  useEffect(() => {
    warmImageCache(document);
  }, []);

  useEffect(() => {
    if (!desktopMode || !desktopBridge) return;
    let mounted = true;
    desktopBridge.getShortcut().then(
      (text) => {
        if (mounted && typeof text === 'string' && text) setShortcut(text);
      },
      (error) => console.warn('[CommandInput] Failed to load desktop shortcut:', error),
    );
    return () => {
      mounted = false;
    };
  }, [desktopMode, desktopBridge]);

  // Summons open the bar; they never toggle it. The host has already shown
  // the window, and may have hidden it again since, so the bar never shows it.
  // "open-settings" leaves the focus to the Settings dialog it opens.
  useEffect(() => {
    const openBar = () => setOpen(true);
    const openAndFocus = () => {
      setOpen(true);
      setFocusRequest((n) => n + 1);
    };
    const handlers = [
      [HOST_EVENTS.openCommandBar, openAndFocus],
      [HOST_EVENTS.openSettings, openBar],
    ] as const;
    for (const [name, handler] of handlers) {
      window.addEventListener(name, handler);
      document.addEventListener(name, handler);
    }
    return () => {
      for (const [name, handler] of handlers) {
        window.removeEventListener(name, handler);
        document.removeEventListener(name, handler);
      }
    };
  }, []);

  useEffect(() => {
    if (focusRequest > 0) input.current?.focus();
  }, [focusRequest]);

  useEffect(() => {
    if (!open) return;
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === 'Escape') {
        // The Settings dialog takes Escape first (a view back, or closed).
        if (account.store.get().settings.open) return;
        event.preventDefault();
        close();
      }
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, [open, close, account]);

  if (!open) return null;
  return (
    <div data-shortcut={shortcut} data-main-target={mainSelector.id} className="pelko-command-bar fixed inset-0 flex items-start justify-center pt-[18vh]">
      <div className="w-[min(720px,92vw)] rounded-2xl border border-zinc-700/70 bg-zinc-900/95 p-3 text-zinc-100 shadow-2xl backdrop-blur">
        <input
          ref={input}
          type="text"
          value={draft}
          onChange={(event) => setDraft(event.target.value)}
          onKeyDown={(event) => {
            if (event.key !== 'Enter' || event.nativeEvent.isComposing) return;
            const handled = systemChats.submit(draft);
            if (handled === 'none') return;
            event.preventDefault();
            if (handled === 'taken') setDraft('');
          }}
          readOnly={systemChats.lockedPlaceholder !== null}
          placeholder={composerPlaceholder}
          aria-label="Command"
          autoFocus
          className="w-full bg-transparent px-2 py-2 text-[15px] text-zinc-100 placeholder:text-zinc-500 outline-none"
        />
        {systemChats.panel}
      </div>
      <SettingsDialog
        runtime={account}
        shortcut={shortcut}
        onShortcutChange={setShortcut}
        desktopBridge={desktopBridge}
      />
    </div>
  );
}
