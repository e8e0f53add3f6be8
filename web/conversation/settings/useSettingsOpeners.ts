import { useEffect } from 'react';
import { HOST_EVENTS } from '../../bridge/protocol';
import type { AccountRuntime } from './accountRuntime';

/** Command+Comma (Control+Comma off macOS) opens the Settings dialog. */
export function isSettingsShortcut(event: Pick<KeyboardEvent, 'key' | 'metaKey' | 'ctrlKey' | 'altKey' | 'shiftKey'>): boolean {
  return event.key === ',' && (event.metaKey || event.ctrlKey) && !event.altKey && !event.shiftKey;
}

/** The host's "open-settings" summons and the keyboard shortcut both open the dialog at its main view. */
export function useSettingsOpeners(runtime: AccountRuntime): void {
  useEffect(() => {
    const open = () => runtime.controller.openSettings('main');
    const onKeyDown = (event: KeyboardEvent) => {
      if (!isSettingsShortcut(event)) return;
      event.preventDefault();
      open();
    };
    // The host announces the summons on both window and document; one is enough.
    window.addEventListener(HOST_EVENTS.openSettings, open);
    window.addEventListener('keydown', onKeyDown);
    return () => {
      window.removeEventListener(HOST_EVENTS.openSettings, open);
      window.removeEventListener('keydown', onKeyDown);
    };
  }, [runtime]);
}
