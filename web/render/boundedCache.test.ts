import { expect, it, vi } from 'vitest';
import { BoundedCache } from './boundedCache';

it('computes a value once per key and drops the least recently used beyond its limit', () => {
  const cache = new BoundedCache<string>(2);
  const make = vi.fn((key: string) => key.toUpperCase());
  const get = (key: string) => cache.get(key, () => make(key));
  expect([get('a'), get('b'), get('a')]).toEqual(['A', 'B', 'A']);
  expect(make).toHaveBeenCalledTimes(2);
  get('c'); // "b" was used least recently
  expect(cache.size).toBe(2);
  get('a');
  get('b');
  expect(make.mock.calls.map(([key]) => key)).toEqual(['a', 'b', 'c', 'b']);
});
