// One entry of the clipboard history, as kept locally and in the account's
// settings record.

export type ClipboardKind = 'text' | 'link' | 'image' | 'file';

export const CLIPBOARD_KINDS: readonly ClipboardKind[] = ['text', 'link', 'image', 'file'];

export interface ClipboardItem {
  id: string;
  kind: ClipboardKind;
  timestampMs: number;
  text?: string;
  url?: string;
  title?: string;
  charCount?: number;
  fileName?: string;
  filePath?: string;
  mimeType?: string;
  size?: number;
  width?: number;
  height?: number;
  previewUrl?: string;
}

export const HISTORY_LIMIT = 50;

const ZERO_WIDTH = /[\u200B-\u200D\uFEFF]/g;

/** A copied text as it is kept: zero-width characters removed, trimmed. */
export function cleanCopiedText(text: string): string {
  return text.replace(ZERO_WIDTH, '').trim();
}
