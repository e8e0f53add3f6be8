import { currentWindow, type ShellInterface } from './shell';

export interface ClipboardImagePayload {
  data_url: string;
  width: number;
  height: number;
}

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
    getShortcut: () => shell.invoke<string>('get_desktop_shortcut', {}),
    setShortcut: (shortcut) => shell.invoke<string>('set_desktop_shortcut', { shortcut }),
    readClipboardImage: () =>
      shell.invoke<ClipboardImagePayload | null>('read_clipboard_image', {}),
  };
}
