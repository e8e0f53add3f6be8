import { X } from 'lucide-react';
import type { Attachment } from '../../chats/types';
import { AttachmentImage } from '../AttachmentImage';

/** An attached image at full size over the whole window. */
export function ImagePreview(props: { image: Attachment; t(phrase: string): string; onClose(): void }) {
  const { image, t, onClose } = props;
  return (
    <div
      role="dialog"
      aria-modal="true"
      aria-label={image.name || t('Image')}
      className="pointer-events-auto fixed inset-0 z-50 flex items-center justify-center bg-black/80 p-8"
      onClick={onClose}
    >
      <AttachmentImage url={image.url} alt={image.name || ''} className="max-h-full max-w-full rounded-lg object-contain" onClick={(event) => event.stopPropagation()} />
      <button
        type="button"
        autoFocus
        aria-label={t('Close image preview')}
        onClick={onClose}
        className="absolute top-4 right-4 rounded-full bg-zinc-900/90 p-2 text-zinc-200 hover:text-white focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-blue-400"
      >
        <X size={18} aria-hidden />
      </button>
    </div>
  );
}
