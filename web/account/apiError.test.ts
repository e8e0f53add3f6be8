import { describe, expect, it } from 'vitest';
import {
  DEFAULT_QUOTA_MESSAGE,
  describeError,
  gatewayTimeoutMessage,
  isAuthError,
  isGatewayTimeout,
  isQuotaError,
  isSecondFactorRequired,
  PelkoApiError,
  quotaMessage,
  summarizeFailure,
} from './apiError';

const apiError = (status: number, body: string, statusText = '') =>
  new PelkoApiError({ status, body, path: 'http://127.0.0.1:8787/api/x', statusText });

describe('summarizeFailure', () => {
  it.each([
    ['504 whatever the body', 504, '', '{"error":{"message":"boom"}}', 'Gateway Timeout'],
    ['gateway time-out in the status text', 502, 'Gateway Time-out', 'x', 'Gateway Timeout'],
    ['gateway timeout in the body when no status text', 500, '', '  GATEWAY   TIMEOUT  ', 'Gateway Timeout'],
    ['status text wins over a body that would match', 500, 'Internal', 'gateway timeout', 'gateway timeout'],
    ['HTML page with a status text', 502, 'Bad Gateway', '<!DOCTYPE html><p>x</p>', 'Bad Gateway'],
    ['HTML page without a status text', 502, '', '  <html lang="en">x</html>', 'Unexpected HTML response'],
    ['trimmed body', 400, 'Bad Request', '  {"a":1}\n', '{"a":1}'],
    ['status text for a blank body', 404, 'Not Found', '   ', 'Not Found'],
    ['last resort', 500, '', '', 'Request failed'],
  ])('%s', (_name, status, statusText, body, expected) => {
    expect(summarizeFailure(status, statusText, body)).toBe(expected);
  });
});

describe('PelkoApiError', () => {
  it('carries its fields, parsed data and a message cut to 180 characters of summary', () => {
    const body = JSON.stringify({ error: { code: 'x', type: 'y', message: 'z'.repeat(300) } });
    const error = apiError(400, body);
    expect(error).toBeInstanceOf(Error);
    expect(error.name).toBe('PelkoApiError');
    expect(error.status).toBe(400);
    expect(error.body).toBe(body);
    expect(error.path).toBe('http://127.0.0.1:8787/api/x');
    expect(error.data).toEqual(JSON.parse(body));
    expect(error.message).toBe(`HTTP 400: ${body.slice(0, 180)}`);
  });

  it('has null data for a blank or non-JSON body', () => {
    expect(apiError(500, '   ').data).toBeNull();
    expect(apiError(500, 'oops {').data).toBeNull();
  });
});

describe('classifiers', () => {
  const quotaBody = (error: object) => JSON.stringify({ error });
  it.each([
    ['401 api error', apiError(401, ''), { auth: true }],
    ['403 api error', apiError(403, ''), { auth: true }],
    ['428 api error', apiError(428, ''), { second: true }],
    ['504 api error', apiError(504, ''), { gateway: true }],
    ['502 whose summary says gateway timeout is judged by status', apiError(502, 'gateway timeout'), {}],
    ['429 quota code', apiError(429, quotaBody({ code: 'quota' })), { quota: true }],
    ['429 insufficient_quota type', apiError(429, quotaBody({ type: 'insufficient_quota' })), { quota: true }],
    ['429 reply limit message', apiError(429, quotaBody({ message: 'Daily Reply Limit reached' })), { quota: true }],
    ['429 message wins over the body', apiError(429, quotaBody({ message: 'slow down', code: 'quota_hint' })), {}],
    ['429 plain body mentioning quota', apiError(429, 'Quota used up'), { quota: true }],
    ['429 without a quota sign', apiError(429, quotaBody({ message: 'Too many requests' })), {}],
    ['message HTTP 401', new Error('HTTP 401: nope'), { auth: true }],
    ['message HTTP 4010 is not 401', new Error('HTTP 4010'), {}],
    ['JSON fragment status 403', new Error('failed {"status": 403}'), { auth: true }],
    ['message HTTP 428', new Error('HTTP 428 second factor'), { second: true }],
    ['text status 428 fragment', '{"status":428}', { second: true }],
    ['message HTTP 429 insufficient_quota', new Error('HTTP 429: insufficient_quota'), { quota: true }],
    ['message HTTP 429 alone', new Error('HTTP 429: slow down'), {}],
    ['message gateway timeout', new Error('upstream Gateway Timeout'), { gateway: true }],
    ['message HTTP 504', new Error('HTTP 504: x'), { gateway: true }],
    ['plain text', 'nothing special', {}],
  ])('%s', (_name, error, expected) => {
    expect({
      auth: isAuthError(error),
      second: isSecondFactorRequired(error),
      quota: isQuotaError(error),
      gateway: isGatewayTimeout(error),
    }).toEqual({ auth: false, second: false, quota: false, gateway: false, ...expected });
  });
});

describe('quotaMessage', () => {
  it('strips a trailing "Try again later" from the service message', () => {
    const error = apiError(
      429,
      JSON.stringify({ error: { type: 'insufficient_quota', message: 'Reply limit reached for today.  try again later.' } }),
    );
    expect(isQuotaError(error)).toBe(true);
    expect(quotaMessage(error)).toBe('Reply limit reached for today.');
  });

  it('falls back to the fixed text', () => {
    expect(DEFAULT_QUOTA_MESSAGE).toBe('Sorry, I can’t answer right now — the reply limit has been reached 😔');
    expect(quotaMessage(apiError(429, JSON.stringify({ error: { message: '  ' } })))).toBe(DEFAULT_QUOTA_MESSAGE);
    expect(quotaMessage(new Error('HTTP 429: quota'))).toBe(DEFAULT_QUOTA_MESSAGE);
  });
});

describe('describeError', () => {
  const translate = (text: string) => `«${text}»`;
  it.each([
    ['quota text is not translated', apiError(429, 'quota'), DEFAULT_QUOTA_MESSAGE],
    ['gateway timeout is translated', apiError(504, '<html>'), `«${gatewayTimeoutMessage()}»`],
    ['auth is translated', apiError(401, ''), '«Please log in again to continue.»'],
    ['other errors keep their message', new Error('Request cancelled'), 'Request cancelled'],
    ['non-errors get the translated fallback', { reason: 1 }, '«Send failed»'],
  ])('%s', (_name, error, expected) => {
    expect(describeError(error, 'Send failed', translate)).toBe(expected);
  });

  it('translates nothing without a lookup', () => {
    expect(describeError(undefined, 'Send failed')).toBe('Send failed');
    expect(gatewayTimeoutMessage()).toBe(
      'The request is still running longer than this connection allowed. Your message is saved — please retry in a minute.',
    );
  });
});
