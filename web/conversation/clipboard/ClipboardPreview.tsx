import { X } from 'lucide-react';
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { highlightSearch } from '../../render/searchAndReveal';
import { repairText } from '../composer/textRepair';
import type { ClipboardItem } from './clipboardItem';
import { cardLabel, countsLine } from './itemText';
import { PREVIEW_MAX_HEIGHT, placePreview, type Box, type Placement } from './previewPlacement';

export interface ClipboardPreviewProps {
  item: ClipboardItem;
  /** The card's box when it was clicked. */
  anchor: Box;
  searchQuery: string;
  t: (phrase: string) => string;
  onClose(): void;
}

const viewport = () => ({ width: window.innerWidth, height: window.innerHeight });

/** Another modal layer (an image preview, a dialog) takes Escape before the clipboard preview. */
const otherModalOpen = () => document.querySelector('[aria-modal="true"]') !== null;

function PreviewBody({ item, searchQuery, t }: Pick<ClipboardPreviewProps, 'item' | 'searchQuery' | 't'>): ReactNode {
  const meta = 'text-[11px] text-zinc-400';
  const body = 'text-[13px] leading-relaxed whitespace-pre-wrap break-words text-zinc-100';
  switch (item.kind) {
    case 'link':
      return (
        <>
          <p className={meta}>{t('link')}</p>
          <p className="text-[12px] text-zinc-400">{t('Link preview available only in desktop app.')}</p>
          <p className={`${body} break-all`}>{highlightSearch(item.url ?? item.text ?? '', searchQuery, true, `${item.id}-preview`)}</p>
        </>
      );
    case 'image':
      return (
        <>
          <p className="text-[13px] font-medium text-zinc-100">{item.fileName || item.title || t('Clipboard item')}</p>
          <p className={meta}>{item.width !== undefined && item.height !== undefined ? `${item.width} x ${item.height}` : t('image')}</p>
          {item.previewUrl && <img src={item.previewUrl} alt={item.fileName ?? ''} className="max-h-80 max-w-full rounded-lg object-contain" />}
        </>
      );
    case 'file':
      return (
        <>
          <p className="text-[13px] font-medium text-zinc-100">{item.fileName || t('Clipboard item')}</p>
          <p className={`${body} break-all`}>{cardLabel(item, t)}</p>
        </>
      );
    default:
      return (
        <>
          <p className={meta}>{countsLine(item, t)}</p>
          <p className={body}>{highlightSearch(repairText(item.text ?? ''), searchQuery, true, `${item.id}-preview`)}</p>
        </>
      );
  }
}

export function ClipboardPreview({ item, anchor, searchQuery, t, onClose }: ClipboardPreviewProps) {
  const box = useRef<HTMLDivElement>(null);
  const [placement, setPlacement] = useState<Placement>(() => placePreview(anchor, viewport(), item.kind === 'link', PREVIEW_MAX_HEIGHT));

  // Placed once its own height is known, and again when the window changes size.
  useLayoutEffect(() => {
    const place = () => {
      const height = box.current?.getBoundingClientRect().height || PREVIEW_MAX_HEIGHT;
      setPlacement(placePreview(anchor, viewport(), item.kind === 'link', height));
    };
    place();
    window.addEventListener('resize', place);
    return () => window.removeEventListener('resize', place);
  }, [anchor, item]);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape' || otherModalOpen()) return;
      // Taken before the composer sees it: closing the preview is all this Escape does.
      event.preventDefault();
      event.stopPropagation();
      onClose();
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [onClose]);

  return (
    <div
      ref={box}
      role="dialog"
      aria-label={t('Clipboard item')}
      data-testid="clipboard-preview"
      data-side={placement.side}
      className="pointer-events-auto fixed z-40 flex flex-col gap-2 overflow-y-auto rounded-2xl border border-zinc-700/80 bg-zinc-900/98 p-3 pr-9 shadow-2xl"
      style={{ left: placement.left, top: placement.top, width: placement.width, maxHeight: placement.maxHeight }}
    >
      <button
        type="button"
        aria-label={t('Close preview')}
        onClick={onClose}
        className="absolute top-2 right-2 rounded-md p-1 text-zinc-400 hover:bg-zinc-800 hover:text-white focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-blue-400"
      >
        <X size={14} aria-hidden />
      </button>
      <PreviewBody item={item} searchQuery={searchQuery} t={t} />
    </div>
  );
}
