import type { Attachment } from './types';

/** What stands for a message: its text, else the attachment names, else "Attachment". */
export function displayText(text: string, attachments: readonly Attachment[] = []): string {
  if (text) return text;
  const names = attachments.map((a) => a.name ?? '').filter(Boolean);
  return names.length ? names.join(', ') : 'Attachment';
}

/** The card title: the first three words, then "..." when there are more. */
export function cardTitle(text: string): string {
  const words = text.trim().split(/\s+/).filter(Boolean);
  if (!words.length) return 'Attachment';
  return words.length > 3 ? `${words.slice(0, 3).join(' ')}...` : words.join(' ');
}

// Building a formatter is costly (a restore stamps thousands of messages), so
// one per locale is kept; an unknown locale is remembered as null.
const timeFormats = new Map<string, Intl.DateTimeFormat | null>();

function timeFormatFor(locale: string | undefined): Intl.DateTimeFormat | null {
  const key = locale ?? '';
  let format = timeFormats.get(key);
  if (format === undefined) {
    try {
      format = new Intl.DateTimeFormat(locale, { hour: '2-digit', minute: '2-digit' });
    } catch {
      format = null;
    }
    timeFormats.set(key, format);
  }
  return format;
}

/** The locale's short time with two-digit hour and minute. */
export function formatMessageTime(epochMs: number, locale?: string): string {
  try {
    return timeFormatFor(locale)?.format(new Date(epochMs)) ?? '';
  } catch {
    return '';
  }
}
