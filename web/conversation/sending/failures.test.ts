import { describe, expect, it } from 'vitest';
import { DEFAULT_QUOTA_MESSAGE, PelkoApiError } from '../../account/apiError';
import { BridgeError } from '../../bridge/bridgedFetch';
import { createTranslations } from '../../i18n/translate';
import english from '../../i18n/tables/en.json';
import russian from '../../i18n/tables/ru.json';
import { conversationContent } from './completion';
import { failureAnswer, rendersAsPaywall } from './failures';

const refusal = (status: number, error: object) => new PelkoApiError({ status, path: '/x', body: JSON.stringify({ error }) });
const providerFailure = (status: number, code: string, details: object = {}) =>
  refusal(status, { code, type: 'server_error', message: `Service words for ${code}.`, details: { agentName: 'Coder', ...details } });

const tables = createTranslations(english);
tables.register('ru', russian);
const inEnglish = (phrase: string, values?: Record<string, unknown>) => tables.translate('en', phrase, values);

describe('failureAnswer', () => {
  it.each([
    ['the quota code', refusal(429, { code: 'quota', message: 'No replies left. Try again later.' }), 'paywall', 'No replies left.'],
    ['the quota type', refusal(429, { code: 'x', type: 'insufficient_quota' }), 'paywall', DEFAULT_QUOTA_MESSAGE],
    ['a rate limit whose text mentions a quota', refusal(429, { code: 'rate_limited', message: 'Slow down, quota resets soon' }), 'text', 'Slow down, quota resets soon'],
    ['a bare text that reads like a refusal', new Error('the reply limit has been reached'), 'text', 'the reply limit has been reached'],
    ['no error at all', null, 'text', 'Failed'],
  ])('%s', (_case, error, kind, text) => {
    expect(failureAnswer(error, 'Failed', inEnglish)).toMatchObject({ kind, text, quota: kind === 'paywall' });
  });

  // One sentence per code: what happened and what to do, naming the agent.
  it.each([
    [providerFailure(502, 'provider_key_refused', { providerStatus: 401, providerMessage: 'Incorrect API key provided.' }),
      'The model provider refused the API key of agent Coder; ask your administrator to check it.'],
    [providerFailure(502, 'provider_unreachable', { providerMessage: "Couldn't connect to server" }),
      'The model provider of agent Coder cannot be reached; try again later, or ask your administrator to check its address.'],
    [providerFailure(502, 'upstream_error', { providerStatus: 500, providerMessage: 'model overloaded' }),
      'The model provider of agent Coder failed to answer; try again in a moment.'],
    [providerFailure(429, 'provider_quota', { providerStatus: 429, providerMessage: 'You exceeded your current quota.' }),
      'The model provider of agent Coder has reached its rate limit or quota; wait a little and try again, or ask your administrator to raise it.'],
    [providerFailure(504, 'provider_timeout'),
      'The model provider of agent Coder did not answer in time; try again, perhaps with a shorter question.'],
    // A 504 with our own code is never taken for a gateway's time-out.
    [providerFailure(504, 'provider_first_byte_timeout'),
      'The model provider of agent Coder did not start its answer in time; it may be busy or loading the model, so try again in a moment.'],
    [providerFailure(502, 'provider_missing'),
      'Agent Coder has no model provider set up; ask your administrator to configure it.'],
    [new BridgeError('connect', 'error sending request: the server refused the connection'),
      'The account service cannot be reached; check your internet connection and try again.'],
    [new BridgeError('dns', "error sending request: the server's name was not found"),
      'The account service cannot be reached; check your internet connection and try again.'],
    [refusal(418, { code: 'something_new', type: 'server_error', message: 'The service explains itself.' }),
      'The service explains itself.'],
    [new PelkoApiError({ status: 500, path: '/x', body: '{"unexpected":{"shape":true}}' }),
      'Failed to send message'],
  ])('%# %s', (error, sentence) => {
    const answer = failureAnswer(error, 'Failed to send message', inEnglish, { agentName: 'Chat agent' });
    expect(answer).toMatchObject({ text: sentence, kind: 'text', quota: false });
    expect(answer.text).not.toMatch(/[{}]|HTTP \d/);
  });

  it('keeps the facts apart from the sentence, and the flow names the agent when the service does not', () => {
    const answer = failureAnswer(
      refusal(502, {
        code: 'provider_key_refused',
        message: 'x',
        details: { providerStatus: 401, providerMessage: 'Incorrect API key provided.', reason: 'The model provider refused the API key (HTTP 401).' },
      }),
      'Failed',
      inEnglish,
      { agentName: 'Writer' },
    );
    expect(answer.text).toContain('agent Writer;');
    expect(answer.text).not.toContain('Incorrect API key');
    expect(answer.failure).toEqual({
      code: 'provider_key_refused',
      status: 502,
      agentName: 'Writer',
      providerStatus: 401,
      providerMessage: 'Incorrect API key provided.',
      reason: 'The model provider refused the API key (HTTP 401).',
    });
  });

  it('speaks the language it is given', () => {
    const answer = failureAnswer(providerFailure(502, 'provider_key_refused'), 'Failed', (phrase, values) => tables.translate('ru', phrase, values));
    expect(answer.text).toBe('Поставщик модели отклонил API-ключ агента Coder; попросите администратора проверить его.');
  });
});

describe('the answers failures left', () => {
  it('are never sent to a model as what the agent said', () => {
    const failed = failureAnswer(providerFailure(502, 'upstream_error'), 'Failed', inEnglish);
    const content = conversationContent([
      { role: 'user', text: 'first', timestamp: '' },
      { role: 'assistant', text: failed.text, timestamp: '', kind: failed.kind, failure: failed.failure },
      { role: 'user', text: 'second', timestamp: '' },
      { role: 'assistant', text: 'Older stored failure', timestamp: '', status: 'error' },
      { role: 'assistant', text: 'A real answer', timestamp: '' },
    ]);
    expect(content).toEqual([
      { role: 'user', content: 'first' },
      { role: 'user', content: 'second' },
      { role: 'assistant', content: 'A real answer' },
    ]);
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
