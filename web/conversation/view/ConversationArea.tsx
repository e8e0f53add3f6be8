// The command bar's conversation surface: the open chat's panel, the composer
// and the strip of chat cards, wired to the chat store and the sending
// controller. The command bar hands in the account, the system chats and the
// host bridge. Each concern lives in its own hook under area/.
import { AnimatePresence, m } from 'motion/react';
import { useCallback, useMemo, useRef, useState, type RefObject } from 'react';
import type { AgentEntry } from '../../account/agents';
import { currentOrganizationId, enabledAgents } from '../../account/configurationSelectors';
import type { DesktopBridge } from '../../bridge/desktopBridge';
import { useChatList } from '../chats/useChatList';
import type { Attachment, ChatModel } from '../chats/types';
import { normalizeCommandText } from '../commands/typedCommands';
import { MAIN_DRAFT } from '../composer/attachmentRules';
import { Composer } from '../composer/Composer';
import { ContextRing } from '../composer/ContextRing';
import { agentRequestWeight } from '../composer/requestCredits';
import { TargetSelector } from '../composer/TargetSelector';
import { ChatStrip } from '../strip/ChatStrip';
import { usePins } from '../sending/useSending';
import { EditBanner, InviteSuggestion } from './area/ComposerBanner';
import { ImagePreview } from './area/ImagePreview';
import { SystemChatPanel } from './area/SystemChatPanel';
import type { SystemChatsSlot } from './area/systemChatsSlot';
import { runCommand } from './area/typedCommand';
import { useAccountSnapshot, type AccountStateSource } from './area/useAccountSnapshot';
import { useAttachments } from './area/useAttachments';
import { useChatStrip, useClosePanel } from './area/useChatStrip';
import { useComposerDrafts } from './area/useComposerDrafts';
import { useFocusComposer, useIdleFocus } from './area/useComposerFocus';
import { useComposerVoice } from './area/useComposerVoice';
import { useContextRing } from './area/useContextRing';
import { useEngineDetach, useEngineView, useOpenChatGuards } from './area/useEngineView';
import { useEscapeChain } from './area/useEscapeChain';
import { useLatest } from './area/useLatest';
import { useMessageEdit } from './area/useMessageEdit';
import { usePageVisible } from './area/usePageVisible';
import { usePlaceholder } from './area/usePlaceholder';
import { openChatPending, useSend } from './area/useSend';
import { useSendLater } from './area/useSendLater';
import { useSummons } from './area/useSummons';
import { ChatPanel } from './ChatPanel';
import { LiveAnswer } from './LiveAnswer';
import type { ConversationEngine } from './useConversationEngine';
import { isWide, toggleWideState } from './viewState';

export type { SystemChatsSlot } from './area/systemChatsSlot';

export interface ConversationAreaProps {
  engine: ConversationEngine;
  account: { store: AccountStateSource; controller: { setMainSelector(selector: ChatModel): void; openSettings(view?: 'main'): void; openAgentSettings(agent: AgentEntry): void } };
  t: (phrase: string, values?: Record<string, unknown> | null) => string;
  language: string;
  userId: string | null;
  barOpen: boolean;
  /** Grows with every summons that should focus the composer. */
  focusRequest: number;
  inputRef: RefObject<HTMLTextAreaElement | null>;
  system: SystemChatsSlot;
  desktopBridge?: DesktopBridge;
  /** Closes the bar and hides the desktop window. */
  onCloseBar(): void;
}

export function ConversationArea(props: ConversationAreaProps) {
  const { engine, account, t, language, userId, barOpen, inputRef, system } = props;
  const { store, controller } = engine;
  const signedIn = userId !== null;
  const state = useAccountSnapshot(account.store);
  const allChats = useChatList(store);
  const pins = usePins(controller);
  const composer = useComposerDrafts(engine);
  const { view, setView, searchMode, searchText, mainText, setMainText, drafts, draftAttachments } = composer;
  const [imagePreview, setImagePreview] = useState<Attachment | null>(null);
  const fileInput = useRef<HTMLInputElement>(null);
  useEngineDetach(engine);

  const openChat = (view.openChatId ? allChats.find((chat) => chat.id === view.openChatId) : undefined) ?? null;
  const draftKey = openChat ? openChat.id : MAIN_DRAFT;
  const attachments = draftAttachments[draftKey] ?? [];
  const boxText = searchMode ? searchText : openChat ? (drafts[openChat.id] ?? '') : mainText;
  const agents = state.agents as AgentEntry[];
  const enabled = useMemo(() => enabledAgents(state.agents, state.agentStates, state.settingsRecords), [state.agents, state.agentStates, state.settingsRecords]);
  const organizationId = currentOrganizationId(state.chosenOrganizationId, state.organizations, state.agents);
  const target = state.mainSelector;
  const systemOpen = system.openChat !== null || !!system.ticketOpen;
  const locked = system.lockedPlaceholder !== null || !!openChat?.roundtableAwaitingStart || !!openChat?.shareMeta?.isReadonly;

  // ---- the engine's view of this component ----
  const live = useLatest({ view, barOpen, allChats, systemOpen });
  const focusComposer = useFocusComposer(inputRef);
  const edit = useMessageEdit(engine, composer, t, focusComposer);
  const openEdit = edit.editOf(openChat?.id);
  useEngineView(engine, { live, composer, focusComposer, endEdit: edit.endEdit, t });
  useOpenChatGuards(composer, allChats, systemOpen);

  // ---- the strip ----
  const closePanel = useClosePanel(composer, live, focusComposer);
  const strip = useChatStrip({ engine, composer, allChats, pins, t, closePanel, focusComposer });

  // ---- text, attachments and sending ----
  const setBoxText = (value: string) => {
    if (searchMode) composer.setSearchText(value);
    else if (openChat) composer.setDrafts((current) => ({ ...current, [openChat.id]: value }));
    else {
      setMainText(value);
      if (view.selectedCard !== null) setView((current) => ({ ...current, selectedCard: null }));
    }
  };
  const files = useAttachments({
    composer,
    draftKey,
    attachments,
    openChat,
    target,
    chosenOrganizationId: state.chosenOrganizationId,
    organizationId,
    pasteBlocked: searchMode || locked || !!system.ticketOpen,
    desktopBridge: props.desktopBridge,
    t,
  });
  const { send, onKeyDown } = useSend({
    engine,
    composer,
    system,
    openChat,
    systemOpen,
    signedIn,
    target,
    text: boxText,
    attachments,
    uploading: files.uploading,
    edit: openEdit,
    t,
  });
  const voice = useComposerVoice({ engine, composer, live, signedIn, t });
  const sendLater = useSendLater({ engine, composer, account: account.store, state, userId, target, organizationId, language, t });

  // ---- context ring, placeholder, focus, summons, Escape ----
  const visible = usePageVisible();
  const ring = useContextRing({ state, openChat, signedIn, visible, language, t });
  const placeholder = usePlaceholder({
    lockedPlaceholder: system.lockedPlaceholder,
    barOpen,
    pageVisible: visible,
    chatOpen: !!openChat || systemOpen,
    searchMode,
    text: boxText,
    attachments: attachments.length,
    recording: voice.recording,
    transcribing: voice.transcribing,
    shownChat: openChat ?? system.openChat,
    editing: openEdit !== null,
    signedIn,
    language,
  });
  useIdleFocus(inputRef, barOpen && !openChat && !systemOpen && !state.settings.open, props.focusRequest);
  useSummons(composer, live, send);
  useEscapeChain({
    composer,
    account: account.store,
    barOpen,
    openChat,
    system,
    systemOpen,
    signedIn,
    target,
    enabled: enabled as AgentEntry[],
    imagePreviewOpen: imagePreview !== null,
    closeImagePreview: () => setImagePreview(null),
    voice,
    ringPinned: ring.pinned,
    unpinRing: () => ring.setPinned(false),
    editing: edit.editing !== null,
    cancelEdit: edit.cancelEdit,
    closePanel,
    setMainSelector: (selector) => account.controller.setMainSelector(selector),
    closeBar: props.onCloseBar,
  });

  // ---- drawing ----
  const hasContent = boxText.trim() !== '' || attachments.length > 0;
  const usable = !locked && !searchMode;
  const voiceBusy = voice.recording || voice.transcribing;
  const sendButton: 'stop' | 'mic' | 'send' = openChatPending(openChat) ? 'stop' : (usable && !hasContent) || voiceBusy ? 'mic' : 'send';
  const inviteSuggestion = !openChat && !searchMode && normalizeCommandText(mainText) === 'invite to pelko';

  // What the open chat's message list is given stays the same while the user
  // types, so its rows are not redrawn per key.
  const pending = useCallback(
    (readingFiles: boolean, chatId: string) => <LiveAnswer chatId={chatId} readingFiles={readingFiles} language={language} t={(phrase) => t(phrase)} />,
    [t, language],
  );
  const openChatId = openChat?.id ?? null;
  const showVersion = useCallback(
    (group: string, index: number) => {
      if (openChatId) controller.showVersion(openChatId, group, index);
    },
    [controller, openChatId],
  );
  const toggleRouting = useCallback(() => {
    if (openChatId) controller.toggleRoutingDetails(openChatId);
  }, [controller, openChatId]);
  const retry = useCallback(
    (index: number) => {
      if (openChatId) void controller.retryFailed(openChatId, index);
    },
    [controller, openChatId],
  );

  return (
    <m.div
      className="pelko-conversation pointer-events-none flex max-h-full w-full flex-col items-center"
      initial={{ opacity: 0, scale: 0.992, y: 18 }}
      animate={{ opacity: 1, scale: 1, y: 0 }}
      transition={{ duration: 0.32, ease: [0.22, 1, 0.36, 1] }}
    >
      <AnimatePresence>
        {openChat && !systemOpen && (
          <ChatPanel
            key={openChat.id}
            chat={openChat}
            wide={isWide(view, openChat.id)}
            searchQuery={searchMode ? searchText : ''}
            language={language}
            agents={agents}
            providerIcons={state.providerIcons}
            t={t}
            renderPending={pending}
            onToggleWide={() => setView((current) => toggleWideState(current, openChat.id))}
            onCollapse={closePanel}
            onDelete={() => controller.deleteChat(openChat.id)}
            onOpenAgentSettings={(agent) => account.controller.openAgentSettings(agent)}
            onPreviewImage={setImagePreview}
            onShowVersion={showVersion}
            onToggleRouting={toggleRouting}
            onRetry={retry}
            focusComposer={focusComposer}
          />
        )}
      </AnimatePresence>
      {systemOpen && <SystemChatPanel>{system.panel}</SystemChatPanel>}
      <Composer
        inputRef={inputRef}
        fileInputRef={fileInput}
        value={boxText}
        placeholder={placeholder}
        readOnly={locked}
        attachments={searchMode ? [] : attachments}
        uploadingLabel={files.uploading}
        canAttach={!searchMode && !locked && !system.ticketOpen}
        searchMode={searchMode}
        sendButton={sendButton}
        sendDisabled={!!files.uploading || locked || !hasContent}
        voice={voice}
        showSeparateMic={voiceBusy && boxText !== ''}
        sendLater={
          signedIn && !openChat && !searchMode && !systemOpen
            ? { shown: true, disabled: !!files.uploading, title: sendLater.title }
            : null
        }
        targetSelector={
          !openChat && !systemOpen ? (
            <TargetSelector
              current={target}
              enabledAgents={enabled as AgentEntry[]}
              providerIcons={state.providerIcons}
              signedIn={signedIn}
              t={(phrase) => t(phrase)}
              creditsOf={(agent) => ring.creditsWord(agentRequestWeight(agent, ring.weightContext))}
              onChoose={(entry) => account.controller.setMainSelector(entry)}
              onManage={() => account.controller.openSettings('main')}
            />
          ) : null
        }
        contextRing={ring.shown ? <ContextRing record={ring.usage} label={ring.label} pinned={ring.pinned} onPinnedChange={ring.setPinned} /> : null}
        banner={
          openEdit ? (
            <EditBanner t={t} onCancel={edit.cancelEdit} />
          ) : inviteSuggestion ? (
            <InviteSuggestion
              onInvite={() => {
                setMainText('');
                runCommand('invite', t);
              }}
            />
          ) : null
        }
        t={(phrase, values) => t(phrase, values)}
        onChange={setBoxText}
        onKeyDown={onKeyDown}
        onPaste={(event) => void files.onPaste(event)}
        onFiles={(chosen) => void files.attachFiles(chosen)}
        onRemoveAttachment={files.removeAttachment}
        onSend={send}
        onMicPress={() => void voice.prime()}
        onMicClick={() => {
          if (searchMode || locked) return;
          voice.toggle();
        }}
        onSendLater={() => void sendLater.schedule()}
        onToggleSearch={() => {
          composer.setSearchMode((on) => !on);
          composer.setSearchText('');
          focusComposer();
        }}
      />
      <div className="mt-4 w-full">
        <ChatStrip
          chats={strip.shownChats}
          openChatId={view.openChatId}
          selectedIndex={view.selectedCard}
          pins={pins}
          seenUnread={view.seenUnread}
          searchQuery={searchMode ? searchText : ''}
          {...strip.actions}
        />
      </div>
      {imagePreview && <ImagePreview image={imagePreview} t={t} onClose={() => setImagePreview(null)} />}
    </m.div>
  );
}
