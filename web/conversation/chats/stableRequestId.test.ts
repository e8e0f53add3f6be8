import { describe, expect, it } from 'vitest';
import { stableRequestId } from './stableRequestId';

describe('stableRequestId', () => {
  // Worked out apart from this code (FNV-1a over UTF-16 code units, four seeds).
  it.each([
    [[''], '811c9dc5-0100-5193-9e37-79b985ebca6b'],
    [['new', '42', 'auto', 'Hello world', ''], '8bfa2bd8-b099-526e-8db4-3784d125a386'],
    [['chat', '7', 'abc12', 3, '', 'Привет 👋', 'https://x/a.png:a.png:12'], '344c84f3-8bc1-5301-975c-1937c04d9249'],
    [['manual', '', 't', 'assistant', null, 'x'], '3278c1fd-057f-5e2b-b172-4759e879b693'],
  ])('%j gives %s', (input, expected) => {
    const [purpose, ...parts] = input as [string, ...unknown[]];
    expect(stableRequestId(purpose, ...parts)).toBe(expected);
  });

  it('always has the version-5 shape and the 10xx variant', () => {
    for (let i = 0; i < 200; i += 1) {
      expect(stableRequestId('new', 'u', i, `text ${i}`)).toMatch(
        /^[0-9a-f]{8}-[0-9a-f]{4}-5[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/,
      );
    }
  });

  it('treats a missing part as empty text', () => {
    expect(stableRequestId('manual', 'u', undefined, 'x')).toBe(stableRequestId('manual', 'u', '', 'x'));
  });
});
