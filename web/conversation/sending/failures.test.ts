import { describe, expect, it } from 'vitest';
import { DEFAULT_QUOTA_MESSAGE, PelkoApiError } from '../../account/apiError';
import { failureAnswer, rendersAsPaywall } from './failures';

const refusal = (status: number, error: object) => new PelkoApiError({ status, path: '/x', body: JSON.stringify({ error }) });

describe('failureAnswer', () => {
  it.each([
    ['the quota code', refusal(429, { code: 'quota', message: 'No replies left. Try again later.' }), 'paywall', 'No replies left.'],
    ['the quota type', refusal(429, { code: 'x', type: 'insufficient_quota' }), 'paywall', DEFAULT_QUOTA_MESSAGE],
    ['a rate limit whose text mentions a quota', refusal(429, { code: 'rate_limited', message: 'Slow down, quota resets soon' }), 'text', expect.any(String)],
    ['a bare text that reads like a refusal', new Error('the reply limit has been reached'), 'text', 'the reply limit has been reached'],
    ['no error at all', null, 'text', 'Failed'],
  ])('%s', (_case, error, kind, text) => {
    expect(failureAnswer(error, 'Failed', (phrase) => phrase)).toMatchObject({ kind, text, quota: kind === 'paywall' });
  });
});

describe('rendersAsPaywall', () => {
  it.each([
    ['a paywall answer', { kind: 'paywall', text: 'anything' }, true],
    ['an older stored refusal with only its text', { text: 'Sorry — the reply limit has been reached' }, true],
    ['its Russian text', { kind: null, text: 'Лимит ответов исчерпан' }, true],
    ['an ordinary answer', { kind: 'text', text: 'Here is the plan.' }, false],
  ])('%s', (_case, message, expected) => {
    expect(rendersAsPaywall(message)).toBe(expected);
  });
});
