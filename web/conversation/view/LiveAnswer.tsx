// An answer as it is being written, in place of the pending indicator until
// its first words arrive. Finished blocks are drawn once; only the growing
// last block is drawn again, at most once a frame (the store's pace). The
// list follows the end unless the user has scrolled up.
import { memo, useCallback, useLayoutEffect, useRef, useSyncExternalStore } from 'react';
import { liveBlocks } from '../../render/liveBlocks';
import { MarkdownRenderer } from '../../render/MarkdownRenderer';
import { liveAnswers, type LiveSlot } from '../sending/liveAnswers';
import { PendingIndicator } from './PendingIndicator';
import { moreBelow } from './scrollAnchors';

const SCROLLER = '.pelko-chat-messages';

const LiveBlock = memo(function LiveBlock({ text, language }: { text: string; language: string }) {
  return <MarkdownRenderer content={text} language={language} live />;
});

function LiveSlotView({ slot, labelled, language }: { slot: LiveSlot; labelled: boolean; language: string }) {
  const blocks = liveBlocks(slot.text);
  return (
    <div className="pelko-live-answer flex flex-col" data-live-slot={slot.label ?? ''}>
      {labelled && slot.label && <span className="mb-0.5 text-[11px] font-semibold text-zinc-500">{slot.label}</span>}
      <div className="whitespace-pre-wrap break-words text-[14px] leading-relaxed text-zinc-200 [overflow-wrap:anywhere]">
        {blocks.map((block, index) => (
          <LiveBlock key={index} text={block} language={language} />
        ))}
      </div>
    </div>
  );
}

/** Keeps the scrolling list at its end while the user has not scrolled away from it. */
function useFollowEnd(anchor: React.RefObject<HTMLElement | null>, growth: unknown) {
  const following = useRef(true);
  useLayoutEffect(() => {
    const scroller = anchor.current?.closest<HTMLElement>(SCROLLER);
    if (!scroller) return;
    const onScroll = () => {
      following.current = !moreBelow(scroller);
    };
    scroller.addEventListener('scroll', onScroll, { passive: true });
    return () => scroller.removeEventListener('scroll', onScroll);
  }, [anchor]);
  useLayoutEffect(() => {
    const scroller = anchor.current?.closest<HTMLElement>(SCROLLER);
    if (scroller && following.current) scroller.scrollTop = scroller.scrollHeight;
  }, [anchor, growth]);
}

export function LiveAnswer({
  chatId,
  readingFiles,
  language,
  t,
}: {
  chatId: string;
  readingFiles: boolean;
  language: string;
  t: (phrase: string) => string;
}) {
  const subscribe = useCallback((listener: () => void) => liveAnswers.subscribe(chatId, listener), [chatId]);
  const slots = useSyncExternalStore(subscribe, () => liveAnswers.slots(chatId));
  const anchor = useRef<HTMLDivElement>(null);
  useFollowEnd(anchor, slots);
  const written = slots.filter((slot) => slot.text);
  return (
    <div ref={anchor} className="flex flex-col gap-3" aria-busy="true">
      {written.map((slot, index) => (
        <LiveSlotView key={`${slot.label ?? ''}-${index}`} slot={slot} labelled={slots.length > 1 || slot.label !== null} language={language} />
      ))}
      {written.length < Math.max(slots.length, 1) && <PendingIndicator readingFiles={readingFiles} t={t} />}
    </div>
  );
}
