import { FileText, X } from 'lucide-react';
import { isImageAttachment } from '../chats/attachments';
import type { Attachment } from '../chats/types';
import { AttachmentImage } from '../view/AttachmentImage';
import { sizeText } from './attachmentRules';

/** The draft's attachments above the box, each with its size and a remove button. */
export function AttachmentChips({
  attachments,
  t,
  onRemove,
}: {
  attachments: readonly Attachment[];
  t: (phrase: string, values?: Record<string, unknown>) => string;
  onRemove(url: string): void;
}) {
  if (attachments.length === 0) return null;
  return (
    <ul className="flex flex-wrap gap-2 px-1 pt-1" aria-label={t('Attachment')}>
      {attachments.map((attachment) => {
        const size = sizeText(attachment.size);
        return (
          <li
            key={attachment.url}
            className="pelko-attachment-chip flex max-w-[240px] items-center gap-2 rounded-xl border border-zinc-700 bg-zinc-800/80 py-1 pr-1 pl-1.5 text-[12px] text-zinc-200"
          >
            {isImageAttachment(attachment) ? (
              <AttachmentImage url={attachment.url} alt="" aria-hidden className="h-7 w-7 rounded-md object-cover" />
            ) : (
              <FileText size={16} aria-hidden className="shrink-0 text-zinc-400" />
            )}
            <span className="min-w-0">
              <span className="block truncate">{attachment.name || t('Attachment')}</span>
              {size && <span className="block text-[10px] text-zinc-400">{size}</span>}
            </span>
            <button
              type="button"
              aria-label={t('Remove {name}', { name: attachment.name || t('attachment') })}
              onClick={() => onRemove(attachment.url)}
              className="rounded-md p-1 text-zinc-400 hover:bg-zinc-700 hover:text-white focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-blue-400"
            >
              <X size={12} aria-hidden />
            </button>
          </li>
        );
      })}
    </ul>
  );
}
