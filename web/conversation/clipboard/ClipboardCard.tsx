import { Copy, X } from 'lucide-react';
import { memo } from 'react';
import { highlightSearch } from '../../render/searchAndReveal';
import type { ClipboardItem } from './clipboardItem';
import { cardFooter, cardLabel } from './itemText';

export interface ClipboardCardProps {
  item: ClipboardItem;
  previewOpen: boolean;
  searchQuery: string;
  t: (phrase: string) => string;
  onTogglePreview(item: ClipboardItem, card: HTMLElement): void;
  onCopy(item: ClipboardItem): void;
  onRemove(item: ClipboardItem): void;
}

const FOCUS_RING = 'focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-blue-400';
const HOVER_BUTTON = `rounded-md bg-zinc-900/90 p-1 text-zinc-300 hover:bg-zinc-700 hover:text-white ${FOCUS_RING}`;

export const ClipboardCard = memo(function ClipboardCard({ item, previewOpen, searchQuery, t, ...actions }: ClipboardCardProps) {
  const label = cardLabel(item, t);
  const background = item.kind === 'image' ? item.previewUrl : undefined;
  return (
    <div
      role="listitem"
      data-testid="clipboard-card"
      data-item-id={item.id}
      data-kind={item.kind}
      className={`group relative h-24 w-24 shrink-0 overflow-hidden rounded-xl border text-left ${
        previewOpen ? 'border-blue-400/70 bg-zinc-800/95' : 'border-zinc-700/70 bg-zinc-900/90 hover:bg-zinc-800/90'
      }`}
    >
      {background && <img src={background} alt="" aria-hidden className="absolute inset-0 h-full w-full object-cover opacity-40" />}
      <button
        type="button"
        aria-expanded={previewOpen}
        aria-label={label}
        className={`relative flex h-full w-full flex-col justify-between gap-1 rounded-xl px-2 pt-2 pb-1.5 text-left ${FOCUS_RING}`}
        onClick={(event) => actions.onTogglePreview(item, event.currentTarget.parentElement ?? event.currentTarget)}
      >
        <span className="line-clamp-3 text-[11px] leading-snug break-all text-zinc-100">
          {highlightSearch(label, searchQuery, true, `${item.id}-label`)}
        </span>
        <span className="truncate text-[10px] text-zinc-500">{cardFooter(item, t)}</span>
      </button>
      <div className="absolute top-1 right-1 flex gap-0.5 opacity-0 transition-opacity group-focus-within:opacity-100 group-hover:opacity-100">
        <button type="button" aria-label={t('Copy clipboard item')} title={t('Copy')} className={HOVER_BUTTON} onClick={() => actions.onCopy(item)}>
          <Copy size={12} aria-hidden />
        </button>
        <button type="button" aria-label={t('Remove clipboard item')} className={HOVER_BUTTON} onClick={() => actions.onRemove(item)}>
          <X size={12} aria-hidden />
        </button>
      </div>
    </div>
  );
});
