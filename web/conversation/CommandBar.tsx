import { useCallback, useEffect, useRef, useState } from 'react';
import type { DesktopBridge } from '../bridge/desktopBridge';
import { warmImageCache } from '../bootstrap/warmImages';

export interface CommandBarProps {
  dark?: boolean;
  chrome?: boolean;
  desktopMode?: boolean;
  desktopBridge?: DesktopBridge;
}

export const DEFAULT_SHORTCUT_TEXT = 'Cmd+Shift+Space';

export function CommandBar({ desktopMode = false, desktopBridge }: CommandBarProps) {
  const [open, setOpen] = useState(false);
  const [draft, setDraft] = useState('');
  // The Settings dialog's shortcut text; the host's canonical form once it answers.
  const [shortcut, setShortcut] = useState(DEFAULT_SHORTCUT_TEXT);
  const input = useRef<HTMLInputElement>(null);

  const bringToFront = useCallback(() => {
    if (!desktopMode || !desktopBridge) return;
    desktopBridge.showWindow().catch((error) => {
      console.warn('[CommandInput] Failed to bring desktop window to front:', error);
    });
  }, [desktopMode, desktopBridge]);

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
        if (mounted && typeof text === 'string' && text) setShortcut(text);
      },
      (error) => console.warn('[CommandInput] Failed to load desktop shortcut:', error),
    );
    return () => {
      mounted = false;
    };
  }, [desktopMode, desktopBridge]);

  // Summons open the bar; they never toggle it.
  useEffect(() => {
    const openBar = () => setOpen(true);
    const events = ['open-command-bar', 'open-settings'];
    for (const name of events) {
      window.addEventListener(name, openBar);
      document.addEventListener(name, openBar);
    }
    return () => {
      for (const name of events) {
        window.removeEventListener(name, openBar);
        document.removeEventListener(name, openBar);
      }
    };
  }, []);

  useEffect(() => {
    if (!open) return;
    bringToFront();
    input.current?.focus();
  }, [open, bringToFront]);

  useEffect(() => {
    if (!open) return;
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === 'Escape') {
        event.preventDefault();
        close();
      }
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, [open, close]);

  if (!open) return null;
  return (
    <div data-shortcut={shortcut} className="pelko-command-bar fixed inset-0 flex items-start justify-center pt-[18vh]">
      <div className="w-[min(720px,92vw)] rounded-2xl border border-zinc-700/70 bg-zinc-900/95 p-3 text-zinc-100 shadow-2xl backdrop-blur">
        <input
          ref={input}
          type="text"
          value={draft}
          onChange={(event) => setDraft(event.target.value)}
          aria-label="Command"
          autoFocus
          className="w-full bg-transparent px-2 py-2 text-[15px] text-zinc-100 placeholder:text-zinc-500 outline-none"
        />
      </div>
    </div>
  );
}
