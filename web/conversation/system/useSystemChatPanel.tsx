import { ChevronDown } from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode, type RefObject } from 'react';
import { SignInFormSlot } from './SignInFormSlot';
import { focusWithRetry } from '../../account/signInCompletion';
import type { SignInChatHooks, SignInService } from '../../account/signInService';
import { notify } from '../../bootstrap/notify';
import { tableFor, translate } from '../../i18n/translate';
import { createChatStore, type ChatStore } from '../chats/chatStore';
import type { Chat } from '../chats/types';
import { watchOpenedChat, type OpenedChatSource } from '../commands/openedChats';
import { registerCommandOpener } from '../commands/typedCommands';
import { createDefaultSystemFlows, pageDevice } from './index';
import { DESKTOP_PACKAGE, desktopPackageUrl, productFlowBodies } from './ProductFlowBodies';
import { DOWNLOAD_BODY, DOWNLOAD_FLOW } from './productFlows';
import type { SystemActions } from './systemActions';
import { COMMAND_FLOWS } from './systemCommands';
import { isSignInChat, SIGN_IN_FLOW, SIGN_IN_FORM_BODY } from './signInFlow';
import { SystemChatView } from './SystemChatView';
import type { SystemFlowContext, SystemFlowRegistry } from './systemFlows';
import { useSystemChats } from './useSystemChats';

export interface SystemChatPanelOptions {
  signIn: SignInService;
  language: string;
  t: (phrase: string) => string;
  mainInput: RefObject<HTMLInputElement | null>;
  signedIn: boolean;
  /** The page's chat list; a private one until the command bar has its own. */
  store?: ChatStore;
  /** The command bar's engine: its flows, the service exchanges and the view's openings. */
  wiring?: SystemChatWiring;
}

export interface SystemChatWiring {
  registry: SystemFlowRegistry;
  actions: SystemActions;
  /** The project, sign-in state and language the flows answer with. */
  context(): SystemFlowContext;
  openings: OpenedChatSource;
  /** A flow that opens drops the main composer's draft attachments. */
  clearMainAttachments(): void;
  download(address: string, fileName: string): void;
  /** The product web site, home of the desktop package. */
  website: string;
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
export function useSystemChatPanel({ signIn, language, t, mainInput, signedIn, store: given, wiring }: SystemChatPanelOptions): SystemChatPanel {
  const [ownStore] = useState(() => createChatStore());
  const store = given ?? ownStore;
  const [ownRegistry] = useState(createDefaultSystemFlows);
  const registry = wiring?.registry ?? ownRegistry;
  const [openId, setOpenId] = useState<string | null>(null);
  // The download chat whose button waits for a sign-in.
  const [downloadWaiting, setDownloadWaiting] = useState<string | null>(null);

  const local: SystemFlowContext = { translate, interfaceLanguage: language, signedIn, projectName: null };
  const ctxRef = useRef<SystemFlowContext>(local);
  ctxRef.current = wiring ? { ...wiring.context(), interfaceLanguage: language, signedIn } : local;
  const context = useCallback(() => ctxRef.current, []);
  const chats = useSystemChats(store, registry, context);
  const openChat = (openId ? store.getChat(openId) : undefined) ?? null;
  const flow = openChat ? registry.flowOf(openChat) : undefined;

  const wiringRef = useRef(wiring);
  wiringRef.current = wiring;
  const openFlow = useCallback(
    (kind: string, query: string) => {
      const id = chats.open(kind, query);
      if (!id) return;
      setOpenId(id);
      wiringRef.current?.clearMainAttachments();
    },
    [chats],
  );
  // The composer's typed commands open their chats here.
  useEffect(() => registerCommandOpener((command, query) => openFlow(COMMAND_FLOWS[command], query)), [openFlow]);
  // A chat the view opens takes the place of the system chat; a sign-in chat it opens comes here.
  const openings = wiring?.openings;
  useEffect(() => {
    if (!openings) return;
    return watchOpenedChat(openings, (chatId) => {
      setOpenId(store.getChat(chatId)?.targetType === 'auth' ? chatId : null);
    });
  }, [openings, store]);

  const startDownload = useCallback(() => {
    const current = wiringRef.current;
    if (!current) return;
    current.download(desktopPackageUrl(current.website), DESKTOP_PACKAGE);
    notify.success(t('Downloading Pelko for macOS...'));
  }, [t]);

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
    // A feedback chat that became a support thread keeps writing to the team.
    if (openChat?.targetType === 'support' && wiring) {
      if (!trimmed) return 'kept';
      void wiring.actions.supportMessage(openChat, trimmed);
      return 'taken';
    }
    if (openChat && flow?.answer) {
      const answer = flow.answer(openChat, trimmed, ctxRef.current);
      if (answer.type === 'refuse') {
        notify.error(answer.notice);
        return 'kept';
      }
      if (!trimmed) return 'kept';
      if (answer.type === 'reply') chats.reply(openChat.id, trimmed, answer.text);
      else wiring?.actions.handleFollowUp(openChat, { chatId: openChat.id, text: trimmed });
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
      fromDownloadChat: () => store.getChat(openId ?? '')?.pelkoFlow === DOWNLOAD_FLOW,
      startDownload: () => {
        setDownloadWaiting(null);
        startDownload();
      },
    }),
    [openId, chats, store, startDownload],
  );


  const locked = flow?.lockedComposerPlaceholder?.(ctxRef.current) ?? null;
  const placeholders = tableFor(language).commandInput.placeholders;
  const lockedPlaceholder = locked === null ? null : locked === 'Log in to continue' ? placeholders.auth : t(locked);

  const signInForm = () => <SignInFormSlot service={signIn} t={t} language={language} chat={chatHooks} />;
  const products = productFlowBodies({
    t,
    guide: () => tableFor(ctxRef.current.interfaceLanguage).commandInput.installGuides[pageDevice()],
    onDownload: (chat) => {
      if (signedIn) {
        startDownload();
        return;
      }
      setDownloadWaiting(chat.id);
      notify.error(t('Please log in or register below to continue.'));
    },
  });
  const bodies: Record<string, (chat: Chat) => ReactNode> = {
    ...(wiring ? products : {}),
    [SIGN_IN_FORM_BODY]: signInForm,
  };
  const downloadBody = bodies[DOWNLOAD_BODY];
  if (downloadBody) {
    bodies[DOWNLOAD_BODY] = (chat) => (
      <>
        {downloadBody(chat)}
        {!signedIn && downloadWaiting === chat.id && signInForm()}
      </>
    );
  }

  const panel = openChat ? (
    <div className="mt-3 max-h-[60vh] overflow-y-auto border-t border-zinc-800 pt-3">
      {/* Only a guest's sign-in chat stays until the sign-in. */}
      {wiring && (signedIn || !isSignInChat(openChat)) && (
        <div className="flex justify-end">
          <button
            type="button"
            aria-label={t('Collapse')}
            data-tip={t('Collapse')}
            onClick={() => setOpenId(null)}
            className="rounded-lg p-1.5 text-zinc-400 hover:bg-zinc-800 hover:text-zinc-100 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-blue-400"
          >
            <ChevronDown size={16} aria-hidden />
          </button>
        </div>
      )}
      {openChat.targetType === 'support' && (
        <div className="mb-2">
          <div className="text-[14px] font-semibold text-zinc-100">Mavrel</div>
          <div className="text-[12px] text-zinc-400">{t('Support')}</div>
        </div>
      )}
      <SystemChatView chat={openChat} registry={registry} ctx={ctxRef.current} bodies={bodies} />
    </div>
  ) : null;

  return { openChat, lockedPlaceholder, submit, panel };
}
