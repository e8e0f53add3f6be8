import type { ClipboardImagePayload } from './protocol';
import { currentWindow, type ShellInterface } from './shell';

export type { ClipboardImagePayload } from './protocol';

export interface DesktopBridge {
  showWindow(): Promise<void>;
  hideWindow(): Promise<void>;
  getShortcut(): Promise<string>;
  setShortcut(shortcut: string): Promise<string>;
  readClipboardImage(): Promise<ClipboardImagePayload | null>;
}

export function createDesktopBridge(shell: ShellInterface): DesktopBridge {
  const win = currentWindow(shell);
  return {
    // For page-made opens only: a summons is shown by the host, and the page
    // never shows the window in answer to one.
    async showWindow() {
      await win.setIgnoreCursorEvents(false);
      await win.show();
      await win.setFocus();
      // Outside the permission set, so this rejects after the window is up;
      // callers log the refusal and carry on.
      await win.requestCriticalUserAttention();
    },
    async hideWindow() {
      await win.setIgnoreCursorEvents(true);
      await win.hide();
    },
    getShortcut: () => shell.invoke('get_desktop_shortcut', {}),
    setShortcut: (shortcut) => shell.invoke('set_desktop_shortcut', { shortcut }),
    readClipboardImage: () => shell.invoke('read_clipboard_image', {}),
  };
}
