// What a clipboard card and its preview show, what a search matches and what
// copying an item back puts on the clipboard.
import { normalizeSearch } from '../chats/chatOrder';
import { sizeText } from '../composer/attachmentRules';
import type { ClipboardItem } from './clipboardItem';

type Translate = (phrase: string) => string;

const first = (...values: Array<string | undefined>) => values.find((value) => !!value) ?? '';
const dimensions = (item: ClipboardItem) =>
  item.width !== undefined && item.height !== undefined ? `${item.width} x ${item.height}` : '';

export function cardLabel(item: ClipboardItem, t: Translate): string {
  switch (item.kind) {
    case 'image':
      return first(item.fileName, item.title, dimensions(item)) || t('Image');
    case 'file':
      return first(item.filePath, item.fileName, item.title) || t('File');
    case 'link':
      return first(item.url, item.text, item.title) || t('Link');
    default:
      return item.text ?? '';
  }
}

export function cardFooter(item: ClipboardItem, t: Translate): string {
  switch (item.kind) {
    case 'image':
      return dimensions(item) || t('image');
    case 'file':
      return item.fileName || t('file');
    case 'link':
      return t('link');
    default:
      return `${item.charCount ?? item.text?.length ?? 0} ${t('chars')}`;
  }
}

export function searchTextOf(item: ClipboardItem): string {
  const parts = [item.text, item.url, item.title, item.fileName, item.filePath, item.mimeType, item.kind];
  parts.push(`${item.width ?? ''} ${item.height ?? ''}`, sizeText(item.size));
  return normalizeSearch(parts.filter(Boolean).join(' '));
}

export function searchHistory(history: readonly ClipboardItem[], query: string): ClipboardItem[] {
  const needle = normalizeSearch(query);
  return needle ? history.filter((item) => searchTextOf(item).includes(needle)) : [...history];
}

/** What "Copy" puts on the clipboard; the card label when the item holds nothing else. */
export function copyBackText(item: ClipboardItem, t: Translate): string {
  let text: string;
  switch (item.kind) {
    case 'link':
      text = first(item.url, item.text);
      break;
    case 'file':
      text = first(item.filePath, item.fileName, item.text);
      break;
    case 'image':
      text = first(item.filePath, item.fileName, item.url, item.previewUrl, item.text);
      break;
    default:
      text = first(item.text, item.url, item.filePath, item.fileName);
  }
  return text || cardLabel(item, t);
}

export interface TextCounts {
  chars: number;
  words: number;
  lines: number;
}

export function textCounts(item: ClipboardItem): TextCounts {
  const text = item.text ?? '';
  const trimmed = text.trim();
  return {
    chars: item.charCount ?? text.length,
    words: trimmed ? trimmed.split(/\s+/).length : 0,
    lines: text ? text.split(/\r\n|\r|\n/).length : 0,
  };
}

/** "12 chars · 3 words · 1 lines", each word in the interface language. */
export function countsLine(item: ClipboardItem, t: Translate): string {
  const counts = textCounts(item);
  return [`${counts.chars} ${t('chars')}`, `${counts.words} ${t('words')}`, `${counts.lines} ${t('lines')}`].join(' · ');
}
