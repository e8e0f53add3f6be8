// Launcher hotkeys in the words of the user's platform ("Ctrl" on Linux and
// Windows, "Cmd" on a Mac), back to the host's form, and recorded from a key
// press.

const isMac = () => typeof navigator !== 'undefined' && /Mac/i.test(navigator.platform || navigator.userAgent || '');

const COMMAND_OR_CONTROL = /^(commandorcontrol|cmdorctrl|command|cmd|meta|super)$/i;
const CONTROL = /^(ctrl|control)$/i;

/** "CommandOrControl+Shift+Space" as this platform says it: "Ctrl+Shift+Space" or "Cmd+Shift+Space". */
export function shortcutForDisplay(shortcut: string, mac = isMac()): string {
  return shortcut
    .split('+')
    .map((piece) => (COMMAND_OR_CONTROL.test(piece.trim()) ? (mac ? 'Cmd' : 'Ctrl') : piece.trim()))
    .join('+');
}

/**
 * The host's form of a shortcut as shown: off a Mac, Ctrl is the platform's
 * command key, so it is sent as such and the fallbacks are not bound twice.
 */
export function shortcutForHost(shortcut: string, mac = isMac()): string {
  if (mac) return shortcut;
  return shortcut
    .split('+')
    .map((piece) => (CONTROL.test(piece.trim()) ? 'CommandOrControl' : piece))
    .join('+');
}

const NAMED_KEYS: Record<string, string> = {
  Space: 'Space',
  Enter: 'Enter',
  Tab: 'Tab',
  Backspace: 'Backspace',
  Delete: 'Delete',
  Insert: 'Insert',
  Home: 'Home',
  End: 'End',
  PageUp: 'PageUp',
  PageDown: 'PageDown',
  ArrowUp: 'Up',
  ArrowDown: 'Down',
  ArrowLeft: 'Left',
  ArrowRight: 'Right',
  Comma: 'Comma',
  Period: '.',
  Slash: '/',
  Backquote: '`',
  Minus: '-',
  Equal: '=',
  Semicolon: ';',
  Quote: "'",
  BracketLeft: '[',
  BracketRight: ']',
  Backslash: '\\',
};

/** The key of a press, by its place on the keyboard, so Shift+1 is still "1". */
function keyName(code: string): string | null {
  if (/^Key[A-Z]$/.test(code)) return code.slice(3);
  if (/^Digit[0-9]$/.test(code)) return code.slice(5);
  if (/^F([1-9]|1[0-9]|2[0-4])$/.test(code)) return code;
  return NAMED_KEYS[code] ?? null;
}

export interface KeyPress {
  code: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

/**
 * The shortcut a key press makes, in the platform's words, or null while only
 * modifiers are held, or for a plain key that would steal typing everywhere.
 */
export function shortcutFromKeyPress(press: KeyPress, mac = isMac()): string | null {
  const key = keyName(press.code);
  // The host knows no Super key: it would take it for Ctrl.
  if (!key || (!mac && press.metaKey)) return null;
  const modifiers: string[] = [];
  if (mac ? press.metaKey : press.ctrlKey) modifiers.push(mac ? 'Cmd' : 'Ctrl');
  if (mac && press.ctrlKey) modifiers.push('Ctrl');
  if (press.altKey) modifiers.push('Alt');
  if (press.shiftKey) modifiers.push('Shift');
  const functionKey = /^F\d+$/.test(key);
  if (!modifiers.length && !functionKey) return null;
  // Shift alone with a letter or digit is just typing a capital.
  if (modifiers.length === 1 && modifiers[0] === 'Shift' && !functionKey) return null;
  return [...modifiers, key].join('+');
}
