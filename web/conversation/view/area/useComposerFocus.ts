// Keeping the caret in the composer: on request, on every summons, and while
// the bar waits idle at its main view (retried for windows that take focus late).
import { useCallback, useEffect, type RefObject } from 'react';
import { pageVisible, putCaretAtEnd } from './composerFocus';

const FOCUS_RETRIES_MS = [80, 240, 520];

/** Focuses the composer on the next frame, after the render that asked for it. */
export function useFocusComposer(inputRef: RefObject<HTMLTextAreaElement | null>) {
  return useCallback(() => {
    window.requestAnimationFrame(() => putCaretAtEnd(inputRef.current));
  }, [inputRef]);
}

export function useIdleFocus(inputRef: RefObject<HTMLTextAreaElement | null>, idleMain: boolean, focusRequest: number) {
  useEffect(() => {
    if (!idleMain) return;
    const focus = () => putCaretAtEnd(inputRef.current);
    focus();
    // Later tries make up for a window that takes focus late; they leave a
    // control of the bar the user has moved to (the target selector, say).
    const refocus = () => {
      const active = document.activeElement;
      if (!active || active === document.body || active === inputRef.current) focus();
    };
    const timers = FOCUS_RETRIES_MS.map((ms) => window.setTimeout(refocus, ms));
    const onVisible = () => {
      if (pageVisible()) refocus();
    };
    window.addEventListener('focus', refocus);
    document.addEventListener('visibilitychange', onVisible);
    return () => {
      timers.forEach((timer) => window.clearTimeout(timer));
      window.removeEventListener('focus', refocus);
      document.removeEventListener('visibilitychange', onVisible);
    };
  }, [idleMain, inputRef]);
  useEffect(() => {
    if (focusRequest > 0) putCaretAtEnd(inputRef.current);
  }, [focusRequest, inputRef]);
}
