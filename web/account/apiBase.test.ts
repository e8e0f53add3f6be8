import { describe, expect, it } from 'vitest';
import { resolveApiBase } from './apiBase';

const ORIGIN = 'https://accounts.pelko.example';

describe('resolveApiBase', () => {
  it.each([
    [undefined, `${ORIGIN}/api`],
    ['', `${ORIGIN}/api`],
    ['   ', `${ORIGIN}/api`],
    ['https://other.example/api/', 'https://other.example/api'],
    ['  http://127.0.0.1:8787/api  ', 'http://127.0.0.1:8787/api'],
    ['HTTPS://Other.example/v2//', 'HTTPS://Other.example/v2/'],
    ['/gateway/api', `${ORIGIN}/gateway/api`],
    ['gateway/api/', `${ORIGIN}/gateway/api/`],
    ['ftp://files.example/api', `${ORIGIN}/ftp://files.example/api`],
  ])('%j resolves to %s', (configured, expected) => {
    expect(resolveApiBase(configured, ORIGIN)).toBe(expected);
  });
});
