// Answers far from the visible part of their scrolling list are drawn only
// when they come near it: a long chat opens without parsing, typesetting and
// highlighting hundreds of answers nobody is looking at.
import { createContext, startTransition, useContext, useEffect, useState, type RefObject } from 'react';
import { MESSAGE_ROW_CLASS } from './messageRows';

/** How far outside the visible area an answer is already drawn. */
export const NEAR_VIEWPORT_MARGIN_PX = 1200;
export const NEAR_VIEWPORT_MARGIN = `${NEAR_VIEWPORT_MARGIN_PX}px 0px`;
/**
 * Answers drawn per frame. A fast scroll brings many answers near at once;
 * drawing them a few a frame, nearest first, keeps every frame short, and
 * answers that left the margin again before their turn are not drawn at all.
 * Answers inside the visible area are what the reader waits for: up to
 * `ANSWERS_IN_VIEW_PER_FRAME` of them are drawn together.
 */
export const ANSWERS_DRAWN_PER_FRAME = 1;
export const ANSWERS_IN_VIEW_PER_FRAME = 4;

/** How an answer came near: already near when first observed, or scrolled to later. */
export type Nearness = 'at-mount' | 'scrolled-to';

/**
 * True inside rows of a chat's history mounted after the chat was drawn:
 * near or not when they mount, they count as scrolled to.
 */
export const LateRowContext = createContext(false);

type Wake = (nearness: Nearness) => void;
interface Waker {
  wake: Wake;
  immediate: boolean;
}
const observers = new WeakMap<Element | Document, IntersectionObserver>();
// Observed elements with the answers waiting for them to come near.
const watched = new Map<Element, { observer: IntersectionObserver; wakers: Set<Waker> }>();
// Elements near the visible area, with their distance from it when reported.
const near = new Map<Element, number>();
// Elements whose first report said they were not near.
const farAtFirst = new WeakSet<Element>();
const reported = new WeakSet<Element>();
let pumping = false;
// Answers woken but not yet drawn: the next ones wait for them, so that one
// frame never has to lay out the drawings of several slow frames at once.
const drawing = new Set<Element>();
let framesWaited = 0;
/** Frames the next answers wait at most for the previous ones to be drawn. */
export const MAX_FRAMES_WAITING = 4;
/** Longest wait for a frame: a busy or hidden webview may paint rarely. */
export const FRAME_FALLBACK_MS = 100;

function unwatch(element: Element): void {
  const watch = watched.get(element);
  watched.delete(element);
  watch?.observer.unobserve(element);
  near.delete(element);
  // Watched again later, it starts afresh.
  reported.delete(element);
  farAtFirst.delete(element);
}

/** Wakes the element's answers, or only its cheap ones; false when none were waiting. */
function wakeUp(element: Element, onlyImmediate = false): boolean {
  const watch = watched.get(element);
  if (!watch) return false;
  const nearness: Nearness = farAtFirst.has(element) ? 'scrolled-to' : 'at-mount';
  const woken = [...watch.wakers].filter((waker) => !onlyImmediate || waker.immediate);
  for (const waker of woken) watch.wakers.delete(waker);
  if (watch.wakers.size === 0) unwatch(element);
  for (const waker of woken) {
    if (!waker.immediate) drawing.add(element);
    waker.wake(nearness);
  }
  return woken.length > 0;
}

/** How far the entry's target lies outside the visible area; 0 inside it or when unknown. */
export function distanceFromView(entry: Pick<IntersectionObserverEntry, 'boundingClientRect' | 'rootBounds'>): number {
  const box = entry.boundingClientRect;
  const root = entry.rootBounds;
  if (!box || !root) return 0;
  const top = root.top + NEAR_VIEWPORT_MARGIN_PX;
  const bottom = root.bottom - NEAR_VIEWPORT_MARGIN_PX;
  return Math.max(0, top - box.bottom, box.top - bottom);
}

/** The elements to draw this frame: all in view up to a limit, else the nearest few. */
export function pickForFrame<T>(waiting: ReadonlyMap<T, number>): T[] {
  const order = [...waiting].sort((a, b) => a[1] - b[1]);
  const inView = order.filter(([, distance]) => distance === 0);
  const picked = inView.length > 0 ? inView.slice(0, ANSWERS_IN_VIEW_PER_FRAME) : order.slice(0, ANSWERS_DRAWN_PER_FRAME);
  return picked.map(([element]) => element);
}

function pump(): void {
  pumping = false;
  if (drawing.size > 0 && framesWaited < MAX_FRAMES_WAITING) {
    framesWaited += 1;
    schedulePump();
    return;
  }
  drawing.clear();
  framesWaited = 0;
  const picked = pickForFrame(near);
  // Answers in view when their chat was drawn are what the reader waits for:
  // they are drawn at once, not queued behind the history mounting above them.
  const opening = picked.filter((element) => !farAtFirst.has(element) && near.get(element) === 0);
  for (const element of opening) wakeUp(element);
  // A transition lets the renderer draw the others in short slices, yielding to scrolling and input.
  startTransition(() => {
    for (const element of picked) if (!opening.includes(element)) wakeUp(element);
  });
  if (near.size > 0) schedulePump();
}

function schedulePump(): void {
  if (pumping) return;
  pumping = true;
  let timer = 0;
  const frame = requestAnimationFrame(() => {
    clearTimeout(timer);
    pump();
  });
  timer = window.setTimeout(() => {
    cancelAnimationFrame(frame);
    pump();
  }, FRAME_FALLBACK_MS);
}

function scrollRootOf(element: Element): Element | null {
  for (let node = element.parentElement; node; node = node.parentElement) {
    const { overflowY } = getComputedStyle(node);
    if (overflowY === 'auto' || overflowY === 'scroll' || overflowY === 'overlay') return node;
  }
  return null;
}

// A row the browser skips drawing (content-visibility) lays out nothing
// inside it, and WebKit then reports its content as never intersecting; the
// row itself keeps its box, so nearness is measured on the row.
function nearnessTargetOf(element: Element): Element {
  return element.closest(`.${MESSAGE_ROW_CLASS}`) ?? element;
}

// One observer per scrolling list, with the margin measured in that list.
function observerFor(root: Element | null): IntersectionObserver {
  const key = root ?? document;
  let observer = observers.get(key);
  if (!observer) {
    observer = new IntersectionObserver(
      (entries) => {
        for (const entry of entries) {
          if (!reported.has(entry.target)) {
            reported.add(entry.target);
            if (!entry.isIntersecting) farAtFirst.add(entry.target);
          }
          if (!entry.isIntersecting) {
            near.delete(entry.target);
            continue;
          }
          // Cheap drawings go at once; answers wait for their turn.
          wakeUp(entry.target, true);
          if (watched.has(entry.target)) near.set(entry.target, distanceFromView(entry));
        }
        if (near.size > 0) schedulePump();
      },
      { root, rootMargin: NEAR_VIEWPORT_MARGIN },
    );
    observers.set(key, observer);
  }
  return observer;
}

/**
 * Whether, and how, the element has come near its list's visible area since
 * it mounted; null while it has not. Once set it stays. Without intersection
 * observing it counts as near at mount. `immediate` is for cheap drawings
 * that need not wait for their turn among the answers.
 */
export function useSeenNearViewport(ref: RefObject<Element | null>, enabled = true, immediate = false): Nearness | null {
  const supported = typeof IntersectionObserver !== 'undefined';
  const [seen, setSeen] = useState<Nearness | null>(!enabled || !supported ? 'at-mount' : null);
  useEffect(() => {
    if (seen || !ref.current) return undefined;
    const target = nearnessTargetOf(ref.current);
    const waker: Waker = { wake: setSeen, immediate };
    let watch = watched.get(target);
    if (!watch) {
      watch = { observer: observerFor(scrollRootOf(target)), wakers: new Set() };
      watched.set(target, watch);
      watch.observer.observe(target);
    }
    watch.wakers.add(waker);
    return () => {
      const current = watched.get(target);
      current?.wakers.delete(waker);
      if (current?.wakers.size === 0) unwatch(target);
      // Runs after the commit that drew the woken answer, or when it went away: the next answers may go.
      drawing.delete(target);
    };
  }, [ref, seen, immediate]);
  const late = useContext(LateRowContext);
  return late && seen === 'at-mount' ? 'scrolled-to' : seen;
}
