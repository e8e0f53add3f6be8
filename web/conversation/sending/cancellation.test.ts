import { describe, expect, it } from 'vitest';
import { PelkoApiError } from '../../account/apiError';
import { isCancellation } from './cancellation';

const withKind = (kind: string, message: string) => Object.assign(new Error(message), { kind });

describe('isCancellation', () => {
  it.each([
    ['the platform abort error', new DOMException('The operation was aborted.', 'AbortError'), true],
    ['an Error named AbortError', Object.assign(new Error('stop'), { name: 'AbortError' }), true],
    ['a bridge failure of kind cancelled', withKind('cancelled', 'Request ended'), true],
    ['a host record of kind cancelled', { kind: 'cancelled', message: 'x' }, true],
    ['kind io whose text says cancelled', withKind('io', 'The transfer was cancelled by the peer'), false],
    ['kind timeout whose text says aborted', { kind: 'timeout', message: 'aborted after 30 s' }, false],
    ['a service answer whose text says aborted', new PelkoApiError({ status: 502, path: '/x', body: 'upstream aborted' }), false],
    ['a kind-less text from an older host', 'Request cancelled', true],
    ['a kind-less Error that says canceled', new Error('fetch canceled'), true],
    ['an ordinary failure', new Error('HTTP 500: boom'), false],
    ['nothing', undefined, false],
    ['null', null, false],
  ])('%s', (_case, error, expected) => {
    expect(isCancellation(error)).toBe(expected);
  });
});
