// The clipboard history as a value: recording a copy, normalizing a list that
// came from anywhere, merging lists from other windows and devices.
import {
  CLIPBOARD_KINDS,
  HISTORY_LIMIT,
  cleanCopiedText,
  type ClipboardItem,
  type ClipboardKind,
} from './clipboardItem';
import { detectLink } from './linkDetection';
import { isSensitiveText } from './sensitiveText';

const str = (value: unknown): string | undefined => (typeof value === 'string' && value !== '' ? value : undefined);
const num = (value: unknown): number | undefined =>
  typeof value === 'number' && Number.isFinite(value) ? value : undefined;

/** An item read from storage or the account, with only fields of the right type; null when unusable. */
function parseItem(entry: unknown): ClipboardItem | null {
  if (!entry || typeof entry !== 'object' || Array.isArray(entry)) return null;
  const record = entry as Record<string, unknown>;
  const kind: ClipboardKind | null = CLIPBOARD_KINDS.includes(record.kind as ClipboardKind)
    ? (record.kind as ClipboardKind)
    : str(record.text)
      ? 'text'
      : null;
  if (!kind) return null;
  const timestampMs = num(record.timestampMs) ?? 0;
  const item: ClipboardItem = { id: str(record.id) ?? `${timestampMs}-copy`, kind, timestampMs };
  for (const field of ['text', 'url', 'title', 'fileName', 'filePath', 'mimeType', 'previewUrl'] as const) {
    const value = str(record[field]);
    if (value !== undefined) item[field] = value;
  }
  for (const field of ['charCount', 'size', 'width', 'height'] as const) {
    const value = num(record[field]);
    if (value !== undefined) item[field] = value;
  }
  if ((kind === 'text' || kind === 'link') && !item.text?.trim() && !item.url?.trim()) return null;
  return item;
}

const isTextual = (item: ClipboardItem) => item.kind === 'text' || item.kind === 'link';

/** Items meaning the same thing share a key; the first of a list wins. */
export function itemKey(item: ClipboardItem): string {
  if (isTextual(item)) {
    const content = item.kind === 'link' ? (item.url ?? item.text) : (item.text ?? item.url);
    return `${item.kind}\n${(content ?? '').trim()}`;
  }
  const name = item.fileName ?? item.filePath ?? item.mimeType ?? '';
  return [item.kind, name, item.size ?? '', item.width ?? '', item.height ?? ''].join('\n');
}

function holdsSecret(item: ClipboardItem): boolean {
  return isTextual(item) && [item.text, item.url].some((value) => value !== undefined && isSensitiveText(value));
}

/** At most 50 items, one per key, none that looks like a secret; anything unusable dropped. */
export function normalizeHistory(list: unknown): ClipboardItem[] {
  if (!Array.isArray(list)) return [];
  const seen = new Set<string>();
  const out: ClipboardItem[] = [];
  for (const entry of list) {
    if (out.length >= HISTORY_LIMIT) break;
    const item = parseItem(entry);
    if (!item || holdsSecret(item)) continue;
    const key = itemKey(item);
    if (seen.has(key)) continue;
    seen.add(key);
    out.push(item);
  }
  return out;
}

/** The item as text with its fields in a fixed order. */
const canonical = (item: ClipboardItem) => JSON.stringify(item, Object.keys(item).sort());

// Newest first; ties are broken by content so that the order of the inputs never matters.
function newestFirst(a: ClipboardItem, b: ClipboardItem): number {
  if (a.timestampMs !== b.timestampMs) return b.timestampMs - a.timestampMs;
  const left = canonical(a);
  const right = canonical(b);
  return left < right ? -1 : left > right ? 1 : 0;
}

/** The union of the lists, newest first, normalized. */
export function mergeHistories(...lists: readonly unknown[]): ClipboardItem[] {
  const all = lists.flatMap((list) => (Array.isArray(list) ? list : [])).map(parseItem);
  return normalizeHistory(all.filter((item): item is ClipboardItem => item !== null).sort(newestFirst));
}

/** The item a copied text makes, or null when there is nothing to record. */
export function copiedItem(rawText: string, timestampMs: number, id: string): ClipboardItem | null {
  const text = cleanCopiedText(rawText);
  if (!text || isSensitiveText(text)) return null;
  const item: ClipboardItem = { id, kind: 'text', timestampMs, text, charCount: text.length };
  const link = detectLink(text);
  if (link) Object.assign(item, { kind: 'link', url: link.url, title: link.title });
  return item;
}

export function withCopy(history: readonly ClipboardItem[], item: ClipboardItem): ClipboardItem[] {
  return normalizeHistory([item, ...history]);
}

export function withoutItem(history: readonly ClipboardItem[], id: string): ClipboardItem[] {
  return history.filter((item) => item.id !== id);
}

export function movedToFront(history: readonly ClipboardItem[], id: string): ClipboardItem[] {
  const item = history.find((entry) => entry.id === id);
  return item ? [item, ...history.filter((entry) => entry !== item)] : [...history];
}

/** Same items in the same order, field for field. */
export function sameHistory(a: readonly ClipboardItem[], b: readonly ClipboardItem[]): boolean {
  return a.length === b.length && a.every((item, i) => canonical(item) === canonical(b[i]));
}

const isDataUrl = (value: string | undefined) => !!value && /^data:/i.test(value);

/** The list as written out: data-URL previews of images are left behind. */
export function withoutDataPreviews(history: readonly ClipboardItem[]): ClipboardItem[] {
  return history.map((item) => {
    if (item.kind !== 'image' || !isDataUrl(item.previewUrl)) return item;
    const { previewUrl: _dropped, ...rest } = item;
    return rest;
  });
}

/** The account service refuses a history holding an item larger than this (its JSON form, in UTF-8 bytes). */
export const ACCOUNT_ITEM_MAX_BYTES = 16_000;

const encoder = new TextEncoder();

/** The list as sent to the account: no data-URL previews, and items too large for it stay on this device. */
export function uploadableHistory(history: readonly ClipboardItem[]): ClipboardItem[] {
  return withoutDataPreviews(history).filter((item) => encoder.encode(JSON.stringify(item)).length <= ACCOUNT_ITEM_MAX_BYTES);
}
