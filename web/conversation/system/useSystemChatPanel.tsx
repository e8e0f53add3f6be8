import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode, type RefObject } from 'react';
import { SignInForm } from '../../account/SignInForm';
import { focusWithRetry } from '../../account/signInCompletion';
import type { SignInChatHooks, SignInService } from '../../account/signInService';
import { notify } from '../../bootstrap/notify';
import { tableFor, translate } from '../../i18n/translate';
import { createChatStore, type ChatStore } from '../chats/chatStore';
import type { Chat } from '../chats/types';
import { createDefaultSystemFlows } from './index';
import { isSignInChat, SIGN_IN_FLOW, SIGN_IN_FORM_BODY } from './signInFlow';
import { SystemChatView } from './SystemChatView';
import type { SystemFlowContext } from './systemFlows';
import { useSystemChats } from './useSystemChats';

export interface SystemChatPanelOptions {
  signIn: SignInService;
  language: string;
  t: (phrase: string) => string;
  mainInput: RefObject<HTMLInputElement | null>;
  signedIn: boolean;
  /** The page's chat list; a private one until the command bar has its own. */
  store?: ChatStore;
}

export interface SystemChatPanel {
  /** The open system chat, if any. */
  openChat: Chat | null;
  /** The main input's placeholder key when a system chat locks it; null when free. */
  lockedPlaceholder: string | null;
  /**
   * Handles a text sent from the main input: "taken" (clear the draft),
   * "kept" (refused, the draft stays) or "none" (not a system chat's text).
   */
  submit(text: string): 'taken' | 'kept' | 'none';
  panel: ReactNode;
}

/** The scripted chats of the command bar: which one is open, what it shows and how it answers. */
export function useSystemChatPanel({ signIn, language, t, mainInput, signedIn, store: given }: SystemChatPanelOptions): SystemChatPanel {
  const [ownStore] = useState(() => createChatStore());
  const store = given ?? ownStore;
  const [registry] = useState(createDefaultSystemFlows);
  const [openId, setOpenId] = useState<string | null>(null);

  const ctxRef = useRef<SystemFlowContext>({ translate, interfaceLanguage: language, signedIn, projectName: null });
  ctxRef.current = { translate, interfaceLanguage: language, signedIn, projectName: null };
  const context = useCallback(() => ctxRef.current, []);
  const chats = useSystemChats(store, registry, context);
  const openChat = (openId ? store.getChat(openId) : undefined) ?? null;
  const flow = openChat ? registry.flowOf(openChat) : undefined;

  useEffect(() => {
    signIn.setPageHooks({
      removeSignInChats: () => {
        const removed = store.removeChats(isSignInChat);
        setOpenId((current) => (removed.some((chat) => chat.id === current) ? null : current));
      },
      focusMainInput: () =>
        focusWithRetry(() => mainInput.current, () => document.activeElement, (run, ms) => window.setTimeout(run, ms)),
    });
  }, [signIn, store, mainInput]);

  const submit = (text: string): 'taken' | 'kept' | 'none' => {
    const trimmed = text.trim();
    if (openChat && flow?.answer) {
      const answer = flow.answer(openChat, trimmed, ctxRef.current);
      if (answer.type === 'refuse') {
        notify.error(answer.notice);
        return 'kept';
      }
      if (!trimmed) return 'kept';
      if (answer.type === 'reply') chats.reply(openChat.id, trimmed, answer.text);
      return 'taken';
    }
    if (!signedIn && trimmed) {
      // A guest's question opens the sign-in chat that explains why nothing can answer yet.
      setOpenId(chats.open(SIGN_IN_FLOW, trimmed));
      return 'taken';
    }
    return 'none';
  };

  const chatHooks = useMemo<SignInChatHooks>(
    () => ({
      addAnswer: (text) => {
        if (openId) chats.addAnswer(openId, text);
      },
      fromDownloadChat: () => store.getChat(openId ?? '')?.pelkoFlow === 'download',
      startDownload: () => {},
    }),
    [openId, chats, store],
  );

  const locked = flow?.lockedComposerPlaceholder?.(ctxRef.current) ?? null;
  const placeholders = tableFor(language).commandInput.placeholders;
  const lockedPlaceholder = locked === null ? null : locked === 'Log in to continue' ? placeholders.auth : t(locked);

  const panel = openChat ? (
    <div className="mt-3 max-h-[60vh] overflow-y-auto border-t border-zinc-800 pt-3">
      <SystemChatView
        chat={openChat}
        registry={registry}
        ctx={ctxRef.current}
        bodies={{
          [SIGN_IN_FORM_BODY]: () => <SignInForm service={signIn} t={t} language={language} chat={chatHooks} />,
        }}
      />
    </div>
  ) : null;

  return { openChat, lockedPlaceholder, submit, panel };
}
