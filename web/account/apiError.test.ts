import { describe, expect, it } from 'vitest';
import {
  DEFAULT_QUOTA_MESSAGE,
  describeError,
  gatewayTimeoutMessage,
  isAuthError,
  isCancellation,
  isGatewayTimeout,
  isQuotaError,
  isSecondFactorRequired,
  PelkoApiError,
  quotaMessage,
  serviceErrorCode,
  summarizeFailure,
  transportFailureKind,
} from './apiError';

const apiError = (status: number, body: string, statusText = '') =>
  new PelkoApiError({ status, body, path: 'http://127.0.0.1:8787/api/x', statusText });
const body429 = (error: object) => JSON.stringify({ error });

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
  const body = (error: object) => JSON.stringify({ error });
  const transport = (kind: string, message = 'HTTP 504 gateway timeout HTTP 401') =>
    Object.assign(new Error(message), { kind });
  it.each([
    // Service answers: status, then the service's error code.
    ['401 api error', apiError(401, ''), { auth: true }],
    ['403 api error', apiError(403, ''), { auth: true }],
    ['unauthorized code whatever the status', apiError(400, body({ code: 'unauthorized' })), { auth: true }],
    ['forbidden code', apiError(400, body({ code: 'forbidden' })), { auth: true }],
    ['428 api error', apiError(428, ''), { second: true }],
    ['second_factor_required code', apiError(400, body({ code: 'second_factor_required' })), { second: true }],
    ['504 api error', apiError(504, ''), { gateway: true }],
    ['gateway_timeout code', apiError(502, body({ code: 'gateway_timeout' })), { gateway: true }],
    ['502 whose body says gateway timeout is judged by status', apiError(502, 'gateway timeout'), {}],
    ['401 whose body names another status', apiError(500, '{"status": 401} HTTP 428'), {}],
    ['429 quota code', apiError(429, body({ code: 'quota', message: 'Come back tomorrow' })), { quota: true }],
    ['429 insufficient_quota type', apiError(429, body({ type: 'insufficient_quota' })), { quota: true }],
    ['quota code on another status', apiError(400, body({ code: 'quota' })), {}],
    ['429 rate_limited code', apiError(429, body({ code: 'rate_limited', type: 'rate_limit_error', message: 'Too many attempts.' })), {}],
    ['429 reply limit message', apiError(429, body({ message: 'Daily Reply Limit reached' })), { quota: true }],
    ['429 message wins over the body', apiError(429, body({ message: 'slow down', code: 'quota_hint' })), {}],
    ['429 plain body mentioning quota', apiError(429, 'Quota used up'), { quota: true }],
    ['429 without a quota sign', apiError(429, body({ message: 'Too many requests' })), {}],
    // Transport failures: their kind, never their text.
    ['transport timeout', transport('timeout'), { gateway: true }],
    ['transport connect failure', transport('connect'), {}],
    ['transport io failure', transport('io', 'HTTP 429: quota'), {}],
    // Anything else carries its status only in its text.
    ['message HTTP 401', new Error('HTTP 401: nope'), { auth: true }],
    ['message HTTP 4010 is not 401', new Error('HTTP 4010'), {}],
    ['JSON fragment status 403', new Error('failed {"status": 403}'), { auth: true }],
    ['message HTTP 428', new Error('HTTP 428 second factor'), { second: true }],
    ['text status 428 fragment', '{"status":428}', { second: true }],
    ['message HTTP 429 insufficient_quota', new Error('HTTP 429: insufficient_quota'), { quota: true }],
    ['message HTTP 429 alone', new Error('HTTP 429: slow down'), {}],
    ['message gateway timeout', new Error('upstream Gateway Timeout'), { gateway: true }],
    ['message HTTP 504', new Error('HTTP 504: x'), { gateway: true }],
    ['cancelled request', new DOMException('Request cancelled', 'AbortError'), {}],
    ['plain text', 'nothing special', {}],
  ])('%s', (_name, error, expected) => {
    expect({
      auth: isAuthError(error),
      second: isSecondFactorRequired(error),
      quota: isQuotaError(error),
      gateway: isGatewayTimeout(error),
    }).toEqual({ auth: false, second: false, quota: false, gateway: false, ...expected });
  });

  it.each([
    ['service code', apiError(429, body({ code: 'rate_limited' })), 'rate_limited', undefined],
    ['blank code', apiError(429, body({ code: '' })), undefined, undefined],
    ['body without error record', apiError(500, 'oops'), undefined, undefined],
    ['bridge failure', transport('dns'), undefined, 'dns'],
    ['plain error', new Error('x'), undefined, undefined],
  ])('reads the code and kind of a %s', (_name, error, code, kind) => {
    expect([serviceErrorCode(error), transportFailureKind(error)]).toEqual([code, kind]);
  });
});

describe('isCancellation', () => {
  const withKind = (kind: string, message: string) => Object.assign(new Error(message), { kind });
  it.each([
    ['the platform abort error', new DOMException('The operation was aborted.', 'AbortError'), true],
    ['an Error named AbortError', Object.assign(new Error('stop'), { name: 'AbortError' }), true],
    ['a transport failure of kind cancelled', withKind('cancelled', 'stopped'), true],
    ['a host record of kind cancelled', { kind: 'cancelled', message: 'x' }, true],
    ['a transport failure of another kind, whatever its text', withKind('io', 'Request cancelled'), false],
    ['kind timeout whose text says aborted', { kind: 'timeout', message: 'aborted after 30 s' }, false],
    ['the service code', apiError(499, JSON.stringify({ error: { code: 'request_cancelled' } })), true],
    ['another service answer whose text says cancelled', apiError(400, 'Request cancelled'), false],
    ['a kind-less text from an older host', 'Request cancelled', true],
    ['a kind-less Error that says canceled', new Error('fetch canceled'), true],
    ['an ordinary failure', new Error('HTTP 500: boom'), false],
    ['nothing', undefined, false],
    ['null', null, false],
  ])('%s', (_name, error, expected) => {
    expect(isCancellation(error)).toBe(expected);
  });
});

describe('quotaMessage', () => {
  it.each([
    [
      'strips a trailing "Try again later"',
      apiError(429, body429({ type: 'insufficient_quota', message: 'Reply limit reached for today.  try again later.' })),
      'Reply limit reached for today.',
    ],
    ['fixed text for a blank service message', apiError(429, body429({ code: 'quota', message: '  ' })), DEFAULT_QUOTA_MESSAGE],
    ['fixed text for a plain error', new Error('HTTP 429: quota'), DEFAULT_QUOTA_MESSAGE],
  ])('%s', (_name, error, expected) => {
    expect(isQuotaError(error)).toBe(true);
    expect(quotaMessage(error)).toBe(expected);
  });

  it('has the fixed text as written', () => {
    expect(DEFAULT_QUOTA_MESSAGE).toBe('Sorry, I can’t answer right now — the reply limit has been reached 😔');
  });
});

describe('describeError', () => {
  const translate = (text: string) => `«${text}»`;
  it.each([
    ['quota text is not translated', apiError(429, 'quota'), DEFAULT_QUOTA_MESSAGE],
    ['gateway timeout is translated', apiError(504, '<html>'), `«${gatewayTimeoutMessage()}»`],
    ['auth is translated', apiError(401, ''), '«Please log in again to continue.»'],
    ['a transport timeout is a gateway timeout', Object.assign(new Error('timed out'), { kind: 'timeout' }), `«${gatewayTimeoutMessage()}»`],
    ['other errors keep their message', new Error('Request cancelled'), 'Request cancelled'],
    [
      "a service answer shows its record's sentence, not its body",
      new PelkoApiError({ status: 409, path: '/x', body: '{"error":{"code":"agent_disabled","message":"Agent is disabled."}}' }),
      'Agent is disabled.',
    ],
    ['a JSON answer without a sentence gets the fallback', new PelkoApiError({ status: 500, path: '/x', body: '{"detail":"boom"}' }), '«Send failed»'],
    ['a plain-text answer keeps its summary', new PelkoApiError({ status: 502, path: '/x', body: 'Bad Gateway' }), 'HTTP 502: Bad Gateway'],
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
