// A user message's text: search marks, and reveal letters only when the
// message is in view as the chat is drawn. A long chat would otherwise hold
// thousands of letter elements whose reveal replays, off screen and long
// after, each time an old question scrolls into view.
import { useContext, useMemo, useRef } from 'react';
import { LateRowContext, useSeenNearViewport } from './nearViewport';
import { highlightSearch, revealText } from './searchAndReveal';
import { createRevealCounter } from './textEffects';

export const USER_TEXT_STAND_IN_CLASS = 'pelko-user-text-stand-in';

export function UserMessageText({ text, searchQuery, rowKey }: { text: string; searchQuery: string; rowKey: string }) {
  const box = useRef<HTMLSpanElement>(null);
  // History mounted late never reveals: it needs no watching.
  const nearness = useSeenNearViewport(box, !useContext(LateRowContext), true);
  const marked = useMemo(() => highlightSearch(text, searchQuery, true, `${rowKey}-search`), [text, searchQuery, rowKey]);
  // A fresh counter per drawing: the reveal starts at the first letter.
  const shown = useMemo(
    () => (nearness === 'at-mount' ? revealText(marked, `${rowKey}-user`, createRevealCounter()) : marked),
    [marked, nearness, rowKey],
  );
  // Until its first sighting the text is kept invisible: in view it is about
  // to reveal, and drawn plainly for a frame it would flash.
  return (
    <span ref={box} className={nearness === null ? USER_TEXT_STAND_IN_CLASS : undefined}>
      {shown}
    </span>
  );
}
