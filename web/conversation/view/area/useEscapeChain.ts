// Escape undoes one thing at a time, the innermost first (escapeChain tells
// which); with nothing left it closes the bar. The Settings dialog handles its
// own Escape.
import { useEffect } from 'react';
import type { AccountState } from '../../../account/accountStore';
import type { AgentEntry } from '../../../account/agents';
import { FULLSCREEN_BODY_FLAG } from '../../../render/preview/previewFullscreenFlag';
import type { Chat, ChatModel } from '../../chats/types';
import { MAIN_DRAFT } from '../../composer/attachmentRules';
import { escapeStep } from '../../composer/escapeChain';
import type { ComposerDrafts } from './useComposerDrafts';
import { useLatest } from './useLatest';
import type { SystemChatsSlot } from './systemChatsSlot';

export interface EscapeInputs {
  composer: ComposerDrafts;
  account: { get(): AccountState };
  barOpen: boolean;
  openChat: Chat | null;
  system: SystemChatsSlot;
  systemOpen: boolean;
  signedIn: boolean;
  target: ChatModel;
  enabled: readonly AgentEntry[];
  imagePreviewOpen: boolean;
  closeImagePreview(): void;
  voice: { recording: boolean; cancel(): void };
  ringPinned: boolean;
  unpinRing(): void;
  editing: boolean;
  cancelEdit(): void;
  closePanel(): void;
  setMainSelector(selector: ChatModel): void;
  closeBar(): void;
}

function escapeOnce(inputs: EscapeInputs) {
  const { composer, openChat, system, systemOpen, signedIn } = inputs;
  const { searchMode, searchText, mainText, drafts, draftAttachments } = composer;
  const step = escapeStep({
    imagePreviewOpen: inputs.imagePreviewOpen,
    settingsOpen: inputs.account.get().settings.open,
    htmlPreviewFullscreen: document.body.dataset[FULLSCREEN_BODY_FLAG] === '1',
    recording: inputs.voice.recording,
    ringPinned: inputs.ringPinned,
    editing: inputs.editing,
    searchMode,
    chatOpen: !!openChat || systemOpen,
    mainHasContent: (searchMode ? searchText : mainText) !== '' || (draftAttachments[MAIN_DRAFT]?.length ?? 0) > 0,
    chatDraftHasContent: !!openChat && ((drafts[openChat.id] ?? '') !== '' || (draftAttachments[openChat.id]?.length ?? 0) > 0),
    chatKeptOpen: systemOpen && !system.close,
  });
  switch (step) {
    case 'close-image-preview':
      inputs.closeImagePreview();
      break;
    case 'cancel-recording':
      inputs.voice.cancel();
      break;
    case 'unpin-ring':
      inputs.unpinRing();
      break;
    case 'cancel-edit':
      inputs.cancelEdit();
      break;
    case 'clear-main':
      if (searchMode) composer.setSearchText('');
      else {
        composer.clearComposer(null, 'all');
        // The target goes back to the default too.
        const defaultTarget = signedIn ? 'auto' : 'all';
        if (inputs.target.id !== defaultTarget) {
          const next = inputs.enabled.length || signedIn ? { id: defaultTarget, name: defaultTarget === 'auto' ? 'Auto' : 'Consensus' } : null;
          if (next) inputs.setMainSelector(next as ChatModel);
        }
      }
      break;
    case 'clear-chat-draft':
      if (openChat) composer.clearComposer(openChat.id, 'all');
      break;
    case 'close-chat':
      if (systemOpen && system.close) system.close();
      else inputs.closePanel();
      break;
    case 'toggle-search':
      // Search mode is left by Escape; with nothing else to undo Escape closes the bar.
      if (searchMode) {
        composer.setSearchMode(false);
        composer.setSearchText('');
      } else inputs.closeBar();
      break;
    default:
      break;
  }
}

export function useEscapeChain(inputs: EscapeInputs) {
  const latest = useLatest(inputs);
  const { barOpen, account } = inputs;
  useEffect(() => {
    if (!barOpen) return;
    const onKeyDown = (event: globalThis.KeyboardEvent) => {
      if (event.key !== 'Escape' || event.defaultPrevented) return;
      if (account.get().settings.open) return;
      event.preventDefault();
      escapeOnce(latest.current);
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, [barOpen, account, latest]);
}
