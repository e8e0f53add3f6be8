import { ClipboardList, EyeOff } from 'lucide-react';
import { useCallback, useMemo, useState, useSyncExternalStore } from 'react';
import { notify } from '../../bootstrap/notify';
import type { ClipboardController } from './clipboardController';
import type { ClipboardItem } from './clipboardItem';
import { ClipboardCard } from './ClipboardCard';
import { ClipboardPreview } from './ClipboardPreview';
import { copyBackText, searchHistory } from './itemText';
import type { Box } from './previewPlacement';

export interface ClipboardStripProps {
  clipboard: Pick<ClipboardController, 'store' | 'copyItemBack' | 'removeItem' | 'setVisible'>;
  /** Search mode's query, else null. */
  searchQuery: string | null;
  t: (phrase: string) => string;
}

interface OpenPreview {
  itemId: string;
  anchor: Box;
}

const FOCUS_RING = 'focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-blue-400';

/** The copied texts and links above the composer; a click previews one, "Copy" puts it back on the clipboard. */
export function ClipboardStrip({ clipboard, searchQuery, t }: ClipboardStripProps) {
  const { items, visible } = useSyncExternalStore(clipboard.store.subscribe, clipboard.store.get, clipboard.store.get);
  const [preview, setPreview] = useState<OpenPreview | null>(null);
  const query = searchQuery ?? '';
  const shown = useMemo(() => (searchQuery === null ? items : searchHistory(items, searchQuery)), [items, searchQuery]);
  const previewItem = preview ? shown.find((item) => item.id === preview.itemId) : undefined;

  const togglePreview = useCallback((item: ClipboardItem, card: HTMLElement) => {
    const { left, top, width, height } = card.getBoundingClientRect();
    setPreview((open) => (open?.itemId === item.id ? null : { itemId: item.id, anchor: { left, top, width, height } }));
  }, []);
  const closePreview = useCallback(() => setPreview(null), []);
  const copyBack = useCallback(
    (item: ClipboardItem) => {
      clipboard.copyItemBack(item.id, copyBackText(item, t)).then(
        (copied) => {
          if (!copied) notify.error(t('Failed to copy'));
        },
        () => notify.error(t('Failed to copy')),
      );
    },
    [clipboard, t],
  );
  const remove = useCallback(
    (item: ClipboardItem) => {
      clipboard.removeItem(item.id);
      setPreview((open) => (open?.itemId === item.id ? null : open));
    },
    [clipboard],
  );

  if (items.length === 0) return null;
  const toggleLabel = visible ? t('Hide clipboard history') : t('Show clipboard history');
  return (
    <section
      data-testid="clipboard-strip"
      data-visible={visible}
      aria-label={t('Clipboard history')}
      className="pointer-events-auto mb-2 flex w-[min(720px,92vw)] items-start gap-2"
    >
      <button
        type="button"
        data-testid="clipboard-visibility-toggle"
        aria-pressed={visible}
        aria-label={toggleLabel}
        title={toggleLabel}
        onClick={() => {
          clipboard.setVisible(!visible);
          setPreview(null);
        }}
        className={`mt-1 shrink-0 rounded-md p-1 text-zinc-500 hover:bg-zinc-800 hover:text-zinc-200 ${FOCUS_RING}`}
      >
        {visible ? <EyeOff size={14} aria-hidden /> : <ClipboardList size={14} aria-hidden />}
      </button>
      {visible && shown.length > 0 && (
        <div role="list" className="flex min-w-0 flex-1 gap-2 overflow-x-auto pb-1">
          {shown.map((item) => (
            <ClipboardCard
              key={item.id}
              item={item}
              previewOpen={previewItem?.id === item.id}
              searchQuery={query}
              t={t}
              onTogglePreview={togglePreview}
              onCopy={copyBack}
              onRemove={remove}
            />
          ))}
        </div>
      )}
      {visible && previewItem && preview && (
        <ClipboardPreview item={previewItem} anchor={preview.anchor} searchQuery={query} t={t} onClose={closePreview} />
      )}
    </section>
  );
}
