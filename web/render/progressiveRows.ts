// A long chat mounts its last rows first and the older rows above them in
// small slices while the page is idle: opening it costs about a screenful,
// and no slice holds the page for long.
import { startTransition, useEffect, useLayoutEffect, useRef, useState, type RefObject } from 'react';
import { whenIdle } from './whenIdle';

/** Rows mounted at once when a chat is drawn, counted from its end. */
export const FIRST_ROWS = 24;
/**
 * Older rows mounted per idle slice. Rows wait as their text (their answers
 * draw only near the view), so a slice is cheap to render; what each slice
 * costs is a layout of the list, forced at once where the engine does not
 * anchor scrolling itself. Few large slices beat many small ones.
 */
export const ROWS_PER_SLICE = 96;

/** Rows at the start still to mount after a slice; never below zero. */
export const afterSlice = (hidden: number) => Math.max(0, hidden - ROWS_PER_SLICE);

function scrollerOf(element: Element): HTMLElement | null {
  for (let node = element.parentElement; node; node = node.parentElement) {
    const { overflowY } = getComputedStyle(node);
    if (overflowY === 'auto' || overflowY === 'scroll' || overflowY === 'overlay') return node;
  }
  return null;
}

// Browsers with scroll anchoring keep the reader's place themselves, except at
// the very top, where they leave the view where it is.
const anchorsNatively = (scroller: HTMLElement) =>
  scroller.scrollTop > 0 && typeof CSS !== 'undefined' && typeof CSS.supports === 'function' && CSS.supports('overflow-anchor', 'auto');

export interface ProgressiveRows {
  /** Rows at the start not mounted yet. */
  hidden: number;
  /** Rows at the start that mount late, as history: they neither fade in nor reveal. */
  late: number;
}

/**
 * Which rows of a list of `count` are mounted. The rows live in `rows` (its
 * children, in order). Rows mounted above keep the reader's place. A new
 * `resetKey` (another chat) starts over; rows added at the end are mounted at
 * once.
 */
export function useProgressiveRows(count: number, resetKey: unknown, rows: RefObject<HTMLElement | null>): ProgressiveRows {
  const [state, setState] = useState(() => {
    const hidden = Math.max(0, count - FIRST_ROWS);
    return { key: resetKey, hidden, late: hidden };
  });
  let { hidden } = state;
  let { late } = state;
  if (state.key !== resetKey) {
    hidden = Math.max(0, count - FIRST_ROWS);
    late = hidden;
    setState({ key: resetKey, hidden, late });
  }
  hidden = Math.min(hidden, count);

  useEffect(() => {
    if (hidden === 0) return undefined;
    return whenIdle(() => startTransition(() => setState((current) => ({ ...current, hidden: afterSlice(current.hidden) }))), 250, 16);
  }, [hidden]);

  // The row that was first, and where it stood: rows mounted above it push it down by their height.
  const first = useRef<{ row: HTMLElement; top: number } | null>(null);
  useLayoutEffect(() => {
    const container = rows.current;
    const previous = first.current;
    const row = container?.firstElementChild as HTMLElement | null | undefined;
    first.current = row ? { row, top: row.offsetTop } : null;
    if (!row || !previous || previous.row === row || !previous.row.isConnected) return;
    const scroller = scrollerOf(row);
    if (!scroller || anchorsNatively(scroller)) return;
    scroller.scrollTop += previous.row.offsetTop - previous.top;
  }, [hidden, rows]);

  return { hidden, late };
}
