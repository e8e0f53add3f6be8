// Where the floating preview of a clipboard card goes: above the card when it
// fits, else below, always inside the viewport.

export const PREVIEW_GAP = 8;
export const PREVIEW_MARGIN = 8;
export const PREVIEW_MAX_HEIGHT = 456;

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

export interface Placement {
  left: number;
  top: number;
  width: number;
  maxHeight: number;
  side: 'above' | 'below';
}

/** Links read best wide; the widest of each range is used when the viewport allows. */
export function previewWidthRange(isLink: boolean): [number, number] {
  return isLink ? [520, 760] : [280, 360];
}

/** `height` is the preview's own height as drawn (at most the maximum). */
export function placePreview(
  card: Box,
  viewport: { width: number; height: number },
  isLink: boolean,
  height: number,
): Placement {
  const [, max] = previewWidthRange(isLink);
  const room = Math.max(0, viewport.width - 2 * PREVIEW_MARGIN);
  // The widest allowed; a narrow viewport may cut it below the minimum.
  const width = Math.min(room, max);
  const drawn = Math.min(height, PREVIEW_MAX_HEIGHT);
  const above = card.top - PREVIEW_GAP - drawn >= PREVIEW_MARGIN;
  const rawTop = above ? card.top - PREVIEW_GAP - drawn : card.top + card.height + PREVIEW_GAP;
  const maxTop = Math.max(PREVIEW_MARGIN, viewport.height - PREVIEW_MARGIN - drawn);
  const top = Math.min(Math.max(rawTop, PREVIEW_MARGIN), maxTop);
  const maxLeft = Math.max(PREVIEW_MARGIN, viewport.width - PREVIEW_MARGIN - width);
  const left = Math.min(Math.max(card.left, PREVIEW_MARGIN), maxLeft);
  const maxHeight = Math.min(PREVIEW_MAX_HEIGHT, Math.max(0, viewport.height - 2 * PREVIEW_MARGIN));
  return { left, top, width, maxHeight, side: above ? 'above' : 'below' };
}
