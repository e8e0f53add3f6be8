// The composer's placeholder: a system chat's fixed text, else the one that
// fits the moment, rotating while the bar waits idle and visible.
import { useEffect, useState } from 'react';
import type { Chat } from '../../chats/types';
import { placeholderFor, placeholderRotates, PLACEHOLDER_ROTATION_MS, type RotationState } from '../../composer/placeholders';
import { tableFor } from '../../../i18n/translate';

export interface PlaceholderInputs extends RotationState {
  lockedPlaceholder: string | null;
  /** The open chat, else the system chat, for the texts that name it. */
  shownChat: Chat | null;
  editing: boolean;
  signedIn: boolean;
  language: string;
}

export function usePlaceholder(inputs: PlaceholderInputs): string {
  const [rotation, setRotation] = useState(0);
  const rotates = placeholderRotates(inputs);
  useEffect(() => {
    if (!rotates) return;
    const timer = window.setInterval(() => setRotation((n) => n + 1), PLACEHOLDER_ROTATION_MS);
    return () => window.clearInterval(timer);
  }, [rotates]);
  return (
    inputs.lockedPlaceholder ??
    placeholderFor(
      { searchMode: inputs.searchMode, openChat: inputs.shownChat, editing: inputs.editing, signedIn: inputs.signedIn, rotation },
      tableFor(inputs.language).commandInput.placeholders,
    )
  );
}
