// Feeds the page's events to the clipboard history for the life of the
// command bar: copies, other windows' storage changes, focus and visibility,
// the signed-in user and the account configuration.
import { useEffect, useRef } from 'react';
import type { AccountState } from '../../account/accountStore';
import { CLIPBOARD_COPY_EVENT, consumeCopyMarker } from '../../bootstrap/copy';
import { loadModule } from '../../bootstrap/moduleLoader';
import { whenIdle } from '../../render/whenIdle';
import { createDeferredClipboard, type DeferredClipboard, type LoadedClipboard } from './deferredClipboard';

// Long enough for the bar's first paint, short enough that the strip is there
// by the time a user looks for it.
const LOAD_AFTER_MS = 1500;

export interface ClipboardHistoryInputs {
  /** Whether the start-up sign-in check has ended, and who is signed in. */
  signIn: { checked: boolean; userId: string | null };
  account: { get(): AccountState; subscribe(listener: () => void): () => void };
  /** Replaces the loaded history, attached at once (tests). */
  create?: () => LoadedClipboard;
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

export function useClipboardHistory({ signIn, account, create }: ClipboardHistoryInputs): DeferredClipboard {
  const deferred = useRef<DeferredClipboard | null>(null);
  if (deferred.current === null) deferred.current = createDeferredClipboard();
  const clipboard = deferred.current;
  const createOnce = useRef(create);

  useEffect(() => () => clipboard.dispose(), [clipboard]);

  useEffect(() => {
    if (createOnce.current) {
      clipboard.attach(createOnce.current());
      return undefined;
    }
    let live = true;
    const cancel = whenIdle(
      () => {
        void loadModule('clipboardHistory', () => import('./clipboardModule')).then((module) => {
          if (live && module) clipboard.attach({ controller: module.createClipboardRuntime(account), Strip: module.ClipboardStripSlot });
        });
      },
      LOAD_AFTER_MS,
      LOAD_AFTER_MS,
    );
    return () => {
      live = false;
      cancel();
    };
  }, [clipboard, account]);

  const { checked, userId } = signIn;
  useEffect(() => {
    if (!checked) return;
    const state = account.get();
    clipboard.run((history) => {
      history.setUser(userId);
      if (state.signedIn && state.applied) history.accountConfigurationApplied();
    });
  }, [clipboard, account, checked, userId]);

  // The first applied configuration of an account scope is its first load.
  useEffect(() => {
    let applied = account.get().applied;
    return account.subscribe(() => {
      const state = account.get();
      if (state.applied && !applied && state.signedIn) clipboard.run((history) => history.accountConfigurationApplied());
      applied = state.applied;
    });
  }, [clipboard, account]);

  useEffect(() => {
    const onDocumentCopy = (event: ClipboardEvent) => {
      // The copy utility's fallback raised this one; its own event follows.
      if (consumeCopyMarker()) return;
      const text = copiedText(event);
      clipboard.run((history) => history.recordCopy(text));
    };
    const onUtilityCopy = (event: Event) => {
      const text = (event as CustomEvent<{ text?: unknown }>).detail?.text;
      if (typeof text === 'string') clipboard.run((history) => history.recordCopy(text));
    };
    const onStorage = ({ key, newValue }: StorageEvent) => clipboard.run((history) => history.storageChanged(key, newValue));
    const onFocus = () => clipboard.run((history) => void history.refreshFromAccount());
    const onVisibility = () => {
      if (document.visibilityState === 'visible') onFocus();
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
