// Browser conditions a preview block reacts to: its slot limit, whether it is
// near the visible area, and its code settled for a moment.
import { useEffect, useState, type RefObject } from 'react';
import { slotLimitFor } from './previewSlots';

function readSlotLimit(): number {
  if (typeof window === 'undefined') return slotLimitFor(false, 1024);
  const coarse = typeof window.matchMedia === 'function' && window.matchMedia('(pointer: coarse)').matches;
  return slotLimitFor(coarse, window.innerWidth);
}

/** The slot limit, read again on every window or visual-viewport resize. */
export function useSlotLimit(): number {
  const [limit, setLimit] = useState(readSlotLimit);
  useEffect(() => {
    const update = () => setLimit(readSlotLimit());
    window.addEventListener('resize', update);
    window.visualViewport?.addEventListener('resize', update);
    update();
    return () => {
      window.removeEventListener('resize', update);
      window.visualViewport?.removeEventListener('resize', update);
    };
  }, []);
  return limit;
}

function scrollRootOf(element: Element): Element | null {
  for (let node = element.parentElement; node; node = node.parentElement) {
    const { overflowY } = getComputedStyle(node);
    if (overflowY === 'auto' || overflowY === 'scroll' || overflowY === 'overlay') return node;
  }
  return null;
}

/** Whether the element is within 220 px of its scrolling area's visible part; always true without observers. */
export function useNearView(ref: RefObject<Element | null>, elementKey?: unknown): boolean {
  const supported = typeof IntersectionObserver !== 'undefined';
  const [near, setNear] = useState(!supported);
  useEffect(() => {
    const element = ref.current;
    if (!supported || !element) return undefined;
    const observer = new IntersectionObserver(
      (entries) => {
        const last = entries[entries.length - 1];
        if (last) setNear(last.isIntersecting);
      },
      { root: scrollRootOf(element), rootMargin: '220px 0px', threshold: 0.01 },
    );
    observer.observe(element);
    return () => observer.disconnect();
    // The key stands for the element itself, which a ref cannot announce.
  }, [ref, supported, elementKey]);
  return near;
}

/** The value once it has not changed for the delay; the first value at once. */
export function useDebounced<T>(value: T, delayMs: number): T {
  const [settled, setSettled] = useState(value);
  useEffect(() => {
    if (Object.is(value, settled)) return undefined;
    const timer = setTimeout(() => setSettled(value), delayMs);
    return () => clearTimeout(timer);
  }, [value, settled, delayMs]);
  return settled;
}
