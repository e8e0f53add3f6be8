// Feeds the page's events to the clipboard history for the life of the
// command bar: copies, other windows' storage changes, focus and visibility,
// the signed-in user and the account configuration.
import { useEffect, useRef } from 'react';
import type { AccountState } from '../../account/accountStore';
import { CLIPBOARD_COPY_EVENT, consumeCopyMarker } from '../../bootstrap/copy';
import type { ClipboardController } from './clipboardController';
import { createClipboardRuntime } from './clipboardRuntime';

export interface ClipboardHistoryInputs {
  /** Whether the start-up sign-in check has ended, and who is signed in. */
  signIn: { checked: boolean; userId: string | null };
  account: { get(): AccountState; subscribe(listener: () => void): () => void };
  /** Replaces the page's controller (tests). */
  create?: () => ClipboardController;
}

/** The selected text of a focused text box; a password field's is never read. */
function textBoxSelection(): string {
  const box = document.activeElement;
  if (!(box instanceof HTMLTextAreaElement || box instanceof HTMLInputElement) || box.type === 'password') return '';
  const { selectionStart: start, selectionEnd: end } = box;
  return start !== null && end !== null && end > start ? box.value.slice(start, end) : '';
}

/** The text of a document copy event: its plain-text data, else the selection. */
function copiedText(event: ClipboardEvent): string {
  const active = document.activeElement;
  if (active instanceof HTMLInputElement && active.type === 'password') return '';
  return event.clipboardData?.getData('text/plain') || textBoxSelection() || document.getSelection?.()?.toString() || '';
}

export function useClipboardHistory({ signIn, account, create }: ClipboardHistoryInputs): ClipboardController {
  const controller = useRef<ClipboardController | null>(null);
  if (controller.current === null) controller.current = create ? create() : createClipboardRuntime(account);
  const clipboard = controller.current;

  useEffect(() => () => clipboard.dispose(), [clipboard]);

  useEffect(() => {
    if (!signIn.checked) return;
    clipboard.setUser(signIn.userId);
    const state = account.get();
    if (state.signedIn && state.applied) clipboard.accountConfigurationApplied();
  }, [clipboard, account, signIn.checked, signIn.userId]);

  // The first applied configuration of an account scope is its first load.
  useEffect(() => {
    let applied = account.get().applied;
    return account.subscribe(() => {
      const state = account.get();
      if (state.applied && !applied && state.signedIn) clipboard.accountConfigurationApplied();
      applied = state.applied;
    });
  }, [clipboard, account]);

  useEffect(() => {
    const onDocumentCopy = (event: ClipboardEvent) => {
      // The copy utility's fallback raised this one; its own event follows.
      if (consumeCopyMarker()) return;
      clipboard.recordCopy(copiedText(event));
    };
    const onUtilityCopy = (event: Event) => {
      const text = (event as CustomEvent<{ text?: unknown }>).detail?.text;
      if (typeof text === 'string') clipboard.recordCopy(text);
    };
    const onStorage = (event: StorageEvent) => clipboard.storageChanged(event.key, event.newValue);
    const onFocus = () => void clipboard.refreshFromAccount();
    const onVisibility = () => {
      if (document.visibilityState === 'visible') void clipboard.refreshFromAccount();
    };
    document.addEventListener('copy', onDocumentCopy);
    window.addEventListener(CLIPBOARD_COPY_EVENT, onUtilityCopy);
    window.addEventListener('storage', onStorage);
    window.addEventListener('focus', onFocus);
    document.addEventListener('visibilitychange', onVisibility);
    return () => {
      document.removeEventListener('copy', onDocumentCopy);
      window.removeEventListener(CLIPBOARD_COPY_EVENT, onUtilityCopy);
      window.removeEventListener('storage', onStorage);
      window.removeEventListener('focus', onFocus);
      document.removeEventListener('visibilitychange', onVisibility);
    };
  }, [clipboard]);

  return clipboard;
}
