import { describe, expect, it } from 'vitest';
import { pendingPhaseLine, pendingPhases } from './pendingIndicator';

describe('pending indicator', () => {
  const phases = pendingPhases(true);
  // "Thinking" types in 8×34 = 272 ms, then 520 ms pause; "Read files" 340 ms, pause; "Working" stays.
  it.each([
    [0, ''],
    [34, 'T'],
    [271, 'Thinkin'],
    [272, 'Thinking'],
    [791, 'Thinking'],
    [792, ''],
    [792 + 34 * 4, 'Read'],
    [792 + 340 + 520 + 34 * 7, 'Working'],
    [60_000, 'Working'],
  ])('at %i ms shows %j', (elapsed, line) => {
    expect(pendingPhaseLine(phases, elapsed)).toBe(line);
  });

  it('reads files only when the question has attachments', () => {
    expect(pendingPhases(false)).toEqual(['Thinking', 'Working']);
  });
});
