// The panel's scroll helpers: how much is left below, and where the previous anchor is.

export const BOTTOM_SLACK_PX = 24;
export const ANCHOR_MARGIN_PX = 8;

export function moreBelow(element: { scrollTop: number; scrollHeight: number; clientHeight: number }): boolean {
  return element.scrollHeight - element.scrollTop - element.clientHeight > BOTTOM_SLACK_PX;
}

/** The offset of the nearest anchor above the visible top, or null. */
export function previousAnchorTop(anchorTops: readonly number[], scrollTop: number): number | null {
  let best: number | null = null;
  for (const top of anchorTops) {
    if (top < scrollTop - 1 && (best === null || top > best)) best = top;
  }
  return best === null ? null : Math.max(0, best - ANCHOR_MARGIN_PX);
}
