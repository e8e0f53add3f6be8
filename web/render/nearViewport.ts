// Answers far from the visible part of their scrolling list are drawn only
// when they come near it: a long chat opens without parsing, typesetting and
// highlighting hundreds of answers nobody is looking at.
import { useEffect, useState, type RefObject } from 'react';

/** How far outside the visible area an answer is already drawn. */
export const NEAR_VIEWPORT_MARGIN = '1200px 0px';
/**
 * Answers drawn per frame. A fast scroll brings many answers near at once;
 * drawing them a few a frame keeps every frame short, and answers that left
 * the margin again before their turn are not drawn at all.
 */
export const ANSWERS_DRAWN_PER_FRAME = 2;

/** How an answer came near: already near when first observed, or scrolled to later. */
export type Nearness = 'at-mount' | 'scrolled-to';
type Wake = (nearness: Nearness) => void;
const observers = new WeakMap<Element | Document, IntersectionObserver>();
const wakers = new Map<Element, { wake: Wake; observer: IntersectionObserver }>();
const near = new Set<Element>();
// Elements whose first report said they were not near.
const farAtFirst = new WeakSet<Element>();
const reported = new WeakSet<Element>();
let pumping = false;

function pump(): void {
  pumping = false;
  let drawn = 0;
  for (const element of near) {
    if (drawn >= ANSWERS_DRAWN_PER_FRAME) break;
    near.delete(element);
    const waker = wakers.get(element);
    if (!waker) continue;
    wakers.delete(element);
    waker.observer.unobserve(element);
    waker.wake(farAtFirst.has(element) ? 'scrolled-to' : 'at-mount');
    drawn += 1;
  }
  if (near.size > 0) schedulePump();
}

function schedulePump(): void {
  if (pumping) return;
  pumping = true;
  requestAnimationFrame(pump);
}

function scrollRootOf(element: Element): Element | null {
  for (let node = element.parentElement; node; node = node.parentElement) {
    const { overflowY } = getComputedStyle(node);
    if (overflowY === 'auto' || overflowY === 'scroll' || overflowY === 'overlay') return node;
  }
  return null;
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
          if (entry.isIntersecting) near.add(entry.target);
          else near.delete(entry.target);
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
 * observing it counts as near at mount.
 */
export function useSeenNearViewport(ref: RefObject<Element | null>, enabled = true): Nearness | null {
  const supported = typeof IntersectionObserver !== 'undefined';
  const [seen, setSeen] = useState<Nearness | null>(!enabled || !supported ? 'at-mount' : null);
  useEffect(() => {
    const element = ref.current;
    if (seen || !element) return undefined;
    const observer = observerFor(scrollRootOf(element));
    wakers.set(element, { wake: setSeen, observer });
    observer.observe(element);
    return () => {
      observer.unobserve(element);
      wakers.delete(element);
      near.delete(element);
    };
  }, [ref, seen]);
  return seen;
}
