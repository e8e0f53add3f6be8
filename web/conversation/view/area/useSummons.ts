// A summons of the bar may carry a text for the main composer, and ask to send it.
import { useEffect, useRef, type RefObject } from 'react';
import { HOST_EVENTS } from '../../../bridge/protocol';
import { closeChatState } from '../viewState';
import type { ComposerDrafts } from './useComposerDrafts';
import type { LiveView } from './useEngineView';
import { useLatest } from './useLatest';

// The text is focused 150 ms after the summons and sent 260 ms after that.
const AUTO_SEND_DELAY_MS = 150 + 260;

export function useSummons(composer: ComposerDrafts, live: RefObject<LiveView>, send: () => void) {
  const { setSearchMode, setView, setMainText } = composer;
  const autoSend = useRef<number | null>(null);
  const sendRef = useLatest(send);
  useEffect(() => {
    const onSummons = (event: Event) => {
      const detail = (event as CustomEvent<{ text?: unknown; autoSend?: unknown } | null>).detail;
      setSearchMode(false);
      if (typeof detail?.text !== 'string' || !detail.text) return;
      setView(closeChatState);
      setMainText(detail.text);
      if (autoSend.current !== null) window.clearTimeout(autoSend.current);
      autoSend.current = null;
      if (detail.autoSend) {
        autoSend.current = window.setTimeout(() => {
          autoSend.current = null;
          if (live.current.barOpen) sendRef.current();
        }, AUTO_SEND_DELAY_MS);
      }
    };
    window.addEventListener(HOST_EVENTS.openCommandBar, onSummons);
    return () => {
      window.removeEventListener(HOST_EVENTS.openCommandBar, onSummons);
      if (autoSend.current !== null) window.clearTimeout(autoSend.current);
    };
  }, [live, sendRef, setSearchMode, setView, setMainText]);
}
