// Saving and resetting the launcher hotkey through the desktop bridge. Each
// returns what the dialog shows; the caller puts it on screen.

export const DEFAULT_SHORTCUT = 'Cmd+Shift+Space';

export type Translate = (key: string, values?: Record<string, unknown>) => string;

export interface HotkeyOutcome {
  /** The field's new text; undefined leaves it as typed. */
  field?: string;
  error: string;
  success: string;
  notify?: { kind: 'success' | 'error'; text: string };
}

type SetShortcut = ((shortcut: string) => Promise<string>) | undefined;

function failureText(error: unknown, fallback: string, t: Translate): string {
  if (error instanceof Error && error.message) return error.message;
  if (typeof error === 'string' && error.trim()) return error;
  return t(fallback);
}

export async function saveHotkey(text: string, setShortcut: SetShortcut, t: Translate): Promise<HotkeyOutcome> {
  const shortcut = text.trim();
  if (!shortcut) return { error: t('Enter a shortcut.'), success: '' };
  if (!setShortcut) return { error: '', success: '' };
  try {
    const stored = await setShortcut(shortcut);
    const shown = typeof stored === 'string' && stored ? stored : shortcut;
    return {
      field: shown,
      error: '',
      success: t('Shortcut updated'),
      notify: { kind: 'success', text: t('Shortcut updated to {shortcut}', { shortcut: shown }) },
    };
  } catch (error) {
    const message = failureText(error, 'Failed to update shortcut', t);
    return { error: message, success: '', notify: { kind: 'error', text: message } };
  }
}

export async function resetHotkey(setShortcut: SetShortcut, t: Translate): Promise<HotkeyOutcome> {
  if (!setShortcut) return { field: DEFAULT_SHORTCUT, error: '', success: '' };
  try {
    const stored = await setShortcut(DEFAULT_SHORTCUT);
    const shown = typeof stored === 'string' && stored ? stored : DEFAULT_SHORTCUT;
    return {
      field: shown,
      error: '',
      success: t('Shortcut reset to default'),
      notify: { kind: 'success', text: t('Shortcut reset to {shortcut}', { shortcut: shown }) },
    };
  } catch (error) {
    const message = failureText(error, 'Failed to reset shortcut', t);
    return { field: DEFAULT_SHORTCUT, error: message, success: '', notify: { kind: 'error', text: message } };
  }
}
