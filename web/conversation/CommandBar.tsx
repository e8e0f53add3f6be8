import { useCallback, useEffect, useMemo, useRef, useState, type RefObject } from 'react';
import { effectiveInstruction, enabledAgents } from '../account/configurationSelectors';
import { config } from '../config';
import { tableFor } from '../i18n/translate';
import type { DesktopBridge } from '../bridge/desktopBridge';
import { HOST_EVENTS, PAGE_EVENTS } from '../bridge/protocol';
import { warmImageCache } from '../bootstrap/warmImages';
import { SettingsDialogSlot } from './settings/SettingsDialogSlot';
import { useAccountRuntime, useAccountState, useConfigurationRefresh, useTranslator } from './settings/useAccount';
import { useSettingsOpeners } from './settings/useSettingsOpeners';
import type { AccountState } from '../account/accountStore';
import type { AccountRuntime } from './settings/accountRuntime';
import { useSignInService, useSignInView } from '../account/useSignIn';
import { useRoundtableStage } from './roundtable/useRoundtableStage';
import { useLegacyTicketPanel } from './system/useLegacyTicketPanel';
import { useSystemChatPanel, type SystemChatWiring } from './system/useSystemChatPanel';
import { DeferredClipboardStrip } from './clipboard/DeferredClipboardStrip';
import type { DeferredClipboard } from './clipboard/deferredClipboard';
import { useClipboardHistory } from './clipboard/useClipboardHistory';
import { saveDownload } from './commands/saveDownload';
import { openCommandChat } from './commands/typedCommands';
import { ConversationArea } from './view/ConversationArea';
import { useConversationEngine, type ConversationEngine } from './view/useConversationEngine';
import { shortcutForDisplay } from '../account/shortcutWords';

export interface CommandBarProps {
  desktopMode?: boolean;
  desktopBridge?: DesktopBridge;
}

const DEFAULT_SHORTCUT_TEXT = shortcutForDisplay('CommandOrControl+Shift+Space');

const pickLanguage = (state: AccountState) => state.language.interfaceLanguage;
const pickMainSelector = (state: AccountState) => state.mainSelector;
const pickAgents = (state: AccountState) => state.agents;
const pickAgentStates = (state: AccountState) => state.agentStates;
const pickSettingsRecords = (state: AccountState) => state.settingsRecords;

export function CommandBar({ desktopMode = false, desktopBridge }: CommandBarProps) {
  const [open, setOpen] = useState(false);
  // Bumped by every "open-command-bar", so an already open bar still takes the focus.
  const [focusRequest, setFocusRequest] = useState(0);
  // The Settings dialog's shortcut text; the host's canonical form once it answers.
  const [shortcut, setShortcut] = useState(DEFAULT_SHORTCUT_TEXT);
  const input = useRef<HTMLTextAreaElement>(null);
  // Sign-in first: the configuration waits for its start-up check. Its texts
  // follow the configuration's interface language, read when they are shown.
  const accountRef = useRef<AccountRuntime | null>(null);
  const conversationRef = useRef<ConversationEngine | null>(null);
  const clipboardRef = useRef<DeferredClipboard | null>(null);
  const signIn = useSignInService({
    translate: (phrase) => accountRef.current?.controller.t(phrase) ?? phrase,
    interfaceLanguage: () => accountRef.current?.store.get().language.interfaceLanguage ?? 'en',
  });
  const signInView = useSignInView(signIn);
  // Projects, agents, settings and the Settings dialog; the main target lives there.
  const account = useAccountRuntime(signInView, {
    showSignInError: (text) => signIn.form.update({ error: text }),
    receivePins: (ids) => conversationRef.current?.controller.adoptServerPins(ids, false),
    receiveClipboardHistory: (items) => clipboardRef.current?.run((history) => history.accountListLoaded(items)),
  });
  accountRef.current = account;
  useConfigurationRefresh(account, open);
  useEffect(() => signIn.setPageHooks({ clearRelogin: () => account.store.update({ logInAgain: false }) }), [signIn, account]);
  // A completed sign-in ends the log-in-again state of the configuration.
  useEffect(
    () => signIn.setPageHooks({ clearRelogin: () => account.controller.clearLogInAgain() }),
    [signIn, account],
  );
  const t = useTranslator(account);
  const language = useAccountState(account, pickLanguage);
  // Copied texts and links, per account and synchronised through its settings record.
  const clipboard = useClipboardHistory({ signIn: signInView, account: account.store });
  clipboardRef.current = clipboard;
  // The chat list and the sending engine; the system chats share the list.
  const conversation = useConversationEngine(account.store, signIn, signInView.userId);
  conversationRef.current = conversation;
  const systemWiring = useMemo<SystemChatWiring>(
    () => ({
      registry: conversation.systemFlows,
      actions: conversation.systemActions,
      context: conversation.systemContext,
      openings: conversation,
      clearMainAttachments: () => conversation.viewPort.clearComposer(null, 'attachments'),
      download: saveDownload,
      website: config.productWebsite,
    }),
    [conversation],
  );
  const systemChats = useSystemChatPanel({
    signIn,
    language,
    t,
    mainInput: input as unknown as RefObject<HTMLInputElement | null>,
    signedIn: signInView.userId !== null,
    store: conversation.store,
    wiring: systemWiring,
  });
  // A Roundtable awaiting its start shares the system chats' panel slot.
  const agents = useAccountState(account, pickAgents);
  const agentStates = useAccountState(account, pickAgentStates);
  const settingsRecords = useAccountState(account, pickSettingsRecords);
  const enabled = useMemo(() => enabledAgents(agents, agentStates, settingsRecords), [agents, agentStates, settingsRecords]);
  const openInView = useCallback((chatId: string) => conversation.viewPort.openChat(chatId), [conversation]);
  const holdChat = useCallback((chatId: string | null) => conversation.holdChat(chatId), [conversation]);
  const roundtableStage = useRoundtableStage({
    store: conversation.store,
    roundtable: conversation.roundtable,
    openings: conversation,
    openInView,
    hold: holdChat,
    enabledAgents: enabled,
    instructionOf: (agent) => effectiveInstruction(agent as never, agentStates),
    t,
    placeholder: tableFor(language).commandInput.placeholders.roundtable,
    mainInput: input,
  });
  const ticketPanel = useLegacyTicketPanel({ tickets: conversation.tickets, openings: conversation, t });
  const systemChatId = systemChats.openChat?.id ?? null;
  const releaseStage = roundtableStage.release;
  const closeTicket = conversation.tickets.close;
  useEffect(() => {
    if (!systemChatId) return;
    releaseStage();
    closeTicket();
  }, [systemChatId, releaseStage, closeTicket]);
  const panelSlot = systemChats.openChat
    ? systemChats
    : ticketPanel.ticketOpen
      ? ticketPanel
      : roundtableStage.openChat
        ? roundtableStage
        : systemChats;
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
        if (mounted && typeof text === 'string' && text) setShortcut(shortcutForDisplay(text));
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
    for (const [name, handler] of handlers) window.addEventListener(name, handler);
    return () => {
      for (const [name, handler] of handlers) window.removeEventListener(name, handler);
    };
  }, []);

  useEffect(() => {
    if (focusRequest > 0) input.current?.focus();
  }, [focusRequest]);

  // Page code may toggle the bar: open and focused, or closed with the window hidden.
  useEffect(() => {
    const onToggle = () => {
      if (open) {
        close();
        return;
      }
      setOpen(true);
      setFocusRequest((n) => n + 1);
    };
    window.addEventListener(PAGE_EVENTS.toggleCommandBar, onToggle);
    return () => window.removeEventListener(PAGE_EVENTS.toggleCommandBar, onToggle);
  }, [open, close]);

  // A page link asks for the install guide: the bar comes to the front with that chat.
  useEffect(() => {
    const onInstallGuide = () => {
      setOpen(true);
      if (desktopMode && desktopBridge) {
        desktopBridge.showWindow().catch((error) => console.warn('[CommandInput] Failed to bring desktop window to front:', error));
      }
      openCommandChat('install');
    };
    window.addEventListener(PAGE_EVENTS.openInstallGuide, onInstallGuide);
    return () => window.removeEventListener(PAGE_EVENTS.openInstallGuide, onInstallGuide);
  }, [desktopMode, desktopBridge]);

  if (!open) return null;
  return (
    <div data-shortcut={shortcut} data-main-target={mainSelector.id} className="pelko-command-bar pointer-events-none fixed inset-0 flex flex-col items-center justify-center">
      <DeferredClipboardStrip clipboard={clipboard} composer={conversation} t={t} />
      <ConversationArea
        engine={conversation}
        account={account}
        t={t}
        language={language}
        userId={signInView.userId}
        barOpen={open}
        focusRequest={focusRequest}
        inputRef={input}
        system={panelSlot}
        desktopBridge={desktopMode ? desktopBridge : undefined}
        onCloseBar={close}
      />
      <SettingsDialogSlot
        runtime={account}
        shortcut={shortcut}
        onShortcutChange={setShortcut}
        desktopBridge={desktopBridge}
        onSignOut={signInView.userId ? signIn.signOut : undefined}
      />
    </div>
  );
}
