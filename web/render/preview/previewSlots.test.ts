import { describe, expect, it } from 'vitest';
import { createSlotRegistry, slotLimitFor } from './previewSlots';

const wanting = (limit: number, extra: { holding?: boolean; fullscreen?: boolean } = {}) => ({
  wanting: true,
  holding: false,
  fullscreen: false,
  limit,
  ...extra,
});

describe('preview slots', () => {
  it('limits frames to 6, or 2 on touch or narrow windows', () => {
    expect([slotLimitFor(false, 1280), slotLimitFor(true, 1280), slotLimitFor(false, 767), slotLimitFor(false, 768)]).toEqual([6, 2, 2, 6]);
  });

  it('admits up to the limit, then frees a slot when a holder stops wanting', () => {
    let announced = 0;
    const registry = createSlotRegistry(() => announced++);
    const decisions = ['a', 'b', 'c'].map((id) => registry.evaluate(id, wanting(2)));
    expect(decisions.map((d) => d.capacity)).toEqual([true, true, false]);
    expect(registry.ids()).toEqual(['a', 'b']);

    expect(registry.evaluate('a', { ...wanting(2, { holding: true }), wanting: false })).toEqual({ capacity: true, holding: false });
    expect(registry.evaluate('c', wanting(2))).toEqual({ capacity: true, holding: true });
    expect(registry.ids()).toEqual(['b', 'c']);
    expect(announced).toBe(4);
  });

  it('keeps a holder even when the limit drops', () => {
    const registry = createSlotRegistry(() => {});
    registry.evaluate('a', wanting(6));
    registry.evaluate('b', wanting(6));
    registry.evaluate('c', wanting(6));
    expect(registry.evaluate('c', wanting(2, { holding: true })).capacity).toBe(true);
    expect(registry.evaluate('d', wanting(2)).capacity).toBe(false);
  });

  it('makes room for a full-screen preview by dropping the oldest ids', () => {
    const registry = createSlotRegistry(() => {});
    registry.evaluate('a', wanting(2));
    registry.evaluate('b', wanting(2));
    expect(registry.evaluate('f', wanting(2, { fullscreen: true }))).toEqual({ capacity: true, holding: true });
    expect(registry.ids()).toEqual(['b', 'f']);
  });

  it('release removes the id once', () => {
    let announced = 0;
    const registry = createSlotRegistry(() => announced++);
    registry.evaluate('a', wanting(6));
    registry.release('a');
    registry.release('a');
    expect(registry.ids()).toEqual([]);
    expect(announced).toBe(2);
  });
});
