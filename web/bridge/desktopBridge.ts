import type { ClipboardImagePayload, ShortcutBinding } from './protocol';
import { call, type ShellInterface } from './shell';

export type { ClipboardImagePayload, ShortcutBinding } from './protocol';

export interface DesktopBridge {
  showWindow(): Promise<void>;
  hideWindow(): Promise<void>;
  getShortcut(): Promise<string>;
  /** The chosen hotkey and its fallbacks, each bound or not. */
  getShortcutBindings(): Promise<ShortcutBinding[]>;
  setShortcut(shortcut: string): Promise<string>;
  readClipboardImage(): Promise<ClipboardImagePayload | null>;
  quit(): Promise<void>;
}

export function createDesktopBridge(shell: ShellInterface): DesktopBridge {
  return {
    // The host owns the window: it shows and hides it, cursor pass-through
    // included, and leaves a window it hid on a summons hidden.
    async showWindow() {
      await call(shell, 'show_command_bar', {});
    },
    async hideWindow() {
      await call(shell, 'hide_command_bar', {});
    },
    getShortcut: () => call(shell, 'get_desktop_shortcut', {}),
    getShortcutBindings: () => call(shell, 'get_shortcut_bindings', {}),
    setShortcut: (shortcut) => call(shell, 'set_desktop_shortcut', { shortcut }),
    readClipboardImage: () => call(shell, 'read_clipboard_image', {}),
    async quit() {
      await call(shell, 'quit_app', {});
    },
  };
}
