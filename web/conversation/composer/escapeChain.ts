// Escape while the command bar is open: the first step that applies wins.

export interface EscapeState {
  imagePreviewOpen: boolean;
  settingsOpen: boolean;
  htmlPreviewFullscreen: boolean;
  recording: boolean;
  ringPinned: boolean;
  editing: boolean;
  searchMode: boolean;
  chatOpen: boolean;
  /** The main composer (or the search box) holds text or attachments. */
  mainHasContent: boolean;
  /** The open chat's draft holds text or attachments. */
  chatDraftHasContent: boolean;
  /** A system chat shown to a signed-out user stays open. */
  chatKeptOpen: boolean;
}

export type EscapeStep =
  | 'close-image-preview'
  | 'settings'
  | 'ignore'
  | 'cancel-recording'
  | 'unpin-ring'
  | 'cancel-edit'
  | 'clear-main'
  | 'clear-chat-draft'
  | 'close-chat'
  | 'toggle-search';

export function escapeStep(state: EscapeState): EscapeStep {
  if (state.imagePreviewOpen) return 'close-image-preview';
  // The Settings dialog handles its own Escape (one view back, or closed).
  if (state.settingsOpen) return 'settings';
  if (state.htmlPreviewFullscreen) return 'ignore';
  if (state.recording) return 'cancel-recording';
  if (state.ringPinned) return 'unpin-ring';
  if (state.editing) return 'cancel-edit';
  if (!state.chatOpen && state.mainHasContent) return 'clear-main';
  if (state.chatOpen && state.chatDraftHasContent) return 'clear-chat-draft';
  if (state.chatOpen) return state.chatKeptOpen ? 'ignore' : 'close-chat';
  return 'toggle-search';
}
