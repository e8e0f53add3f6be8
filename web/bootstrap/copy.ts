// Copy to the clipboard, telling the clipboard history about copies the page
// made itself.

import { PAGE_EVENTS } from '../bridge/protocol';

export const CLIPBOARD_COPY_EVENT = PAGE_EVENTS.clipboardCopy;

export interface CopyOptions {
  trackHistory?: boolean;
}

let copiedByPage = false;

/** Whether the last native copy event came from `copy`; reading clears it. */
export function consumeCopyMarker(): boolean {
  const marked = copiedByPage;
  copiedByPage = false;
  return marked;
}

function announce(text: string, track: boolean): void {
  if (!track || typeof window === 'undefined') return;
  window.dispatchEvent(new CustomEvent(CLIPBOARD_COPY_EVENT, { detail: { text } }));
}

function copyWithCommand(text: string): boolean {
  const area = document.createElement('textarea');
  area.value = text;
  area.setAttribute('readonly', '');
  Object.assign(area.style, { position: 'fixed', top: '-9999px', left: '0', opacity: '0' });
  document.body.appendChild(area);
  try {
    area.select();
    area.setSelectionRange(0, text.length);
    // The history listener sees the native copy event this raises and must
    // not record it a second time.
    copiedByPage = true;
    return document.execCommand('copy');
  } finally {
    area.remove();
  }
}

export async function copy(text: string, options: CopyOptions = {}): Promise<boolean> {
  const track = options.trackHistory ?? true;
  if (!text) return false;

  const clipboard = typeof navigator === 'undefined' ? undefined : navigator.clipboard;
  if (typeof clipboard?.writeText === 'function') {
    try {
      await clipboard.writeText(text);
      announce(text, track);
      return true;
    } catch {
      // Refused (no focus, no permission): try the copy command.
    }
  }

  if (typeof document === 'undefined') return false;
  try {
    if (copyWithCommand(text)) {
      announce(text, track);
      return true;
    }
    copiedByPage = false;
    return false;
  } catch {
    copiedByPage = false;
    return false;
  }
}
