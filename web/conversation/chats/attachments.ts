import type { Attachment } from './types';

const IMAGE_ADDRESS = /\.(png|jpe?g|gif|webp)(\?.*)?$/i;

/** Entries without an address are dropped everywhere. */
export function usableAttachments(list: unknown): Attachment[] {
  if (!Array.isArray(list)) return [];
  return list.filter(
    (entry): entry is Attachment =>
      !!entry && typeof entry === 'object' && typeof (entry as Attachment).url === 'string' && (entry as Attachment).url !== '',
  );
}

export function isImageAttachment(attachment: Attachment): boolean {
  return (
    attachment.kind === 'image' ||
    (typeof attachment.contentType === 'string' && attachment.contentType.startsWith('image/')) ||
    IMAGE_ADDRESS.test(attachment.url)
  );
}

/** "<url>:<name>:<size>" per attachment, joined by "|"; part of several request ids. */
export function attachmentSignature(attachments: readonly Attachment[] | null | undefined): string {
  return (attachments ?? []).map((a) => `${a.url}:${a.name ?? ''}:${a.size ?? 0}`).join('|');
}
