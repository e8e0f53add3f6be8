// Which placeholder the composer's box shows.
import type { Chat } from '../chats/types';

export const PLACEHOLDER_ROTATION_MS = 5000;

export interface RotationState {
  barOpen: boolean;
  pageVisible: boolean;
  chatOpen: boolean;
  searchMode: boolean;
  text: string;
  attachments: number;
  recording: boolean;
  transcribing: boolean;
}

/** The main composer alternates its two placeholders only while it is idle and in view. */
export function placeholderRotates(state: RotationState): boolean {
  return (
    state.barOpen &&
    state.pageVisible &&
    !state.chatOpen &&
    !state.searchMode &&
    state.text === '' &&
    state.attachments === 0 &&
    !state.recording &&
    !state.transcribing
  );
}

export interface PlaceholderTexts {
  default: readonly string[];
  search: string;
  startTyping: string;
  roundtable: string;
  utilityDone: string;
  auth: string;
  feedback: string;
  edit: string;
}

export function placeholderFor(
  state: { searchMode: boolean; openChat: Chat | null; editing: boolean; signedIn: boolean; rotation: number },
  texts: PlaceholderTexts,
): string {
  if (state.searchMode) return texts.search;
  const chat = state.openChat;
  if (!chat) return texts.default[state.rotation % Math.max(1, texts.default.length)] ?? '';
  if (chat.targetType === 'auth') {
    if ((chat.pelkoFlow === 'download' || chat.pelkoFlow === 'install') && state.signedIn) return texts.utilityDone;
    if (chat.pelkoFlow === 'feedback') return texts.feedback;
    return texts.auth;
  }
  if (state.editing) return texts.edit;
  if (chat.roundtableAwaitingStart) return texts.roundtable;
  return texts.startTyping;
}
