import { describe, expect, it } from 'vitest';
import { placePreview } from './previewPlacement';

const viewport = { width: 1200, height: 900 };
const card = (left: number, top: number) => ({ left, top, width: 96, height: 96 });

describe('placePreview', () => {
  it('goes above the card, 8 px away, when there is room', () => {
    expect(placePreview(card(300, 600), viewport, false, 200)).toEqual({ left: 300, top: 392, width: 360, maxHeight: 456, side: 'above' });
  });

  it('goes below the card when the room above is too small', () => {
    expect(placePreview(card(300, 100), viewport, false, 200)).toMatchObject({ top: 204, side: 'below' });
  });

  it('stays 8 px inside the viewport', () => {
    expect(placePreview(card(1150, 100), viewport, true, 600)).toMatchObject({ left: 1200 - 8 - 760, top: 204, width: 760 });
    expect(placePreview(card(0, 700), { width: 400, height: 760 }, true, 300)).toMatchObject({ left: 8, width: 384, top: 392 });
  });

  it('caps the height at 456 px and at the viewport', () => {
    expect(placePreview(card(300, 700), viewport, false, 900).maxHeight).toBe(456);
    expect(placePreview(card(10, 10), { width: 300, height: 300 }, false, 900).maxHeight).toBe(284);
  });
});
