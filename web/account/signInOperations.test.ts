import { describe, expect, it, vi } from 'vitest';
import { createAuthApi } from './authApi';
import {
  changeCredentials,
  externalSignIn,
  filterCode,
  forgotPassword,
  resendCode,
  submitCredentials,
  TEXTS,
} from './signInOperations';
import { apiFailure, fakeAuthApi, formHarness } from './signInTesting.testing';

const user = { id: 7, displayName: 'Ada', email: 'ada@example.com' };

describe('the code field', () => {
  it.each([
    ['123456', '123456'],
    ['12 34-56', '123456'],
    ['1234567', '123456'],
    ['a1b2c3', '123'],
    ['١٢٣', ''],
    ['', ''],
  ])('%j keeps %j', (typed, kept) => {
    expect(filterCode(typed)).toBe(kept);
  });
});

describe('the Basic header', () => {
  const decode = (header: string) =>
    new TextDecoder().decode(Uint8Array.from(atob(header.replace(/^Basic /, '')), (c) => c.charCodeAt(0)));

  it('encodes e-mail and password as UTF-8, also outside Latin-1', async () => {
    const requestJson = vi.fn(async () => user);
    const api = createAuthApi(requestJson, 'http://service.test/api');
    await api.logIn('jürgen@пример.рф', 'пароль🔑:x', '123456');
    const [address, request] = requestJson.mock.calls[0] as unknown as [string, { method: string; headers: Record<string, string> }];
    expect(address).toBe('http://service.test/api/auth');
    expect(request.method).toBe('POST');
    expect(decode(request.headers.Authorization)).toBe('jürgen@пример.рф:пароль🔑:x');
    expect(request.headers['X-Support-2FA-Code']).toBe('123456');
  });

  it('keeps the Latin-1 form identical to plain Base64', async () => {
    const requestJson = vi.fn(async () => user);
    await createAuthApi(requestJson, '/api').logIn('ada@example.com', 'secret');
    const request = (requestJson.mock.calls[0] as unknown as [string, { headers: Record<string, string> }])[1];
    expect(request.headers.Authorization).toBe(`Basic ${btoa('ada@example.com:secret')}`);
    expect(request.headers).not.toHaveProperty('X-Support-2FA-Code');
  });
});

describe('log in with e-mail and password', () => {
  it('validates in the form only, without a request or notification', async () => {
    const api = fakeAuthApi();
    const h = formHarness(api);
    h.form.update({ email: '  ', password: 'x' });
    await submitCredentials(h.ctx);
    expect(h.form.get().error).toBe(TEXTS.missingCredentials);

    h.form.update({ email: 'a@b.c', password: 'x', secondFactor: true, code: '' });
    await submitCredentials(h.ctx);
    expect(h.form.get().error).toBe(TEXTS.codeNeeded);
    expect(api.logIn).not.toHaveBeenCalled();
    expect(h.notices).toEqual([]);
  });

  it('sends trimmed credentials and completes with the user', async () => {
    const api = fakeAuthApi({ logIn: vi.fn(async () => user) });
    const h = formHarness(api);
    h.form.update({ email: ' ada@example.com ', password: '  secret ' });
    await submitCredentials(h.ctx);
    expect(api.logIn).toHaveBeenCalledWith('ada@example.com', 'secret', undefined);
    expect(h.completed).toEqual([{ success: true, message: 'Signed in successfully', user, session: { user } }]);
    expect(h.attempts()).toBe(1);
    expect(h.form.get().signingIn).toBe(false);
  });

  it('turns a 428 into the second-factor step, then sends the code', async () => {
    const logIn = vi.fn().mockRejectedValueOnce(apiFailure(428)).mockResolvedValueOnce(user);
    const h = formHarness(fakeAuthApi({ logIn }));
    h.form.update({ email: 'ada@example.com', password: 'secret', error: 'old' });
    await submitCredentials(h.ctx);
    expect(h.form.get()).toMatchObject({ secondFactor: true, code: '', error: '', info: TEXTS.codeNeeded });
    expect(h.notices).toEqual([]);

    h.form.update({ code: '123456' });
    await submitCredentials(h.ctx);
    expect(logIn).toHaveBeenLastCalledWith('ada@example.com', 'secret', '123456');
    expect(h.form.get()).toMatchObject({ secondFactor: false, code: '' });
    expect(h.completed).toHaveLength(1);
  });

  it.each([
    ['401 without a code', apiFailure(401), false, TEXTS.credentialsRejected],
    ['401 with a code', apiFailure(401), true, TEXTS.codeRejected],
    ['the service message', apiFailure(403, '{"error":{"code":"locked","type":"auth","message":"Account locked."}}'), false, 'Account locked.'],
    ['a transport error', new Error('Request cancelled by host'), false, 'Request cancelled by host'],
    ['nothing usable', '', false, TEXTS.failed],
  ])('shows %s in the form and as a notification', async (_case, failure, withCode, shown) => {
    const h = formHarness(fakeAuthApi({ logIn: vi.fn().mockRejectedValue(failure) }));
    h.form.update({ email: 'a@b.c', password: 'p', secondFactor: withCode, code: withCode ? '111111' : '' });
    await submitCredentials(h.ctx);
    expect(h.form.get().error).toBe(shown);
    expect(h.notices).toEqual([shown]);
  });

  it('Enter in the code field logs in even in register mode', async () => {
    const api = fakeAuthApi({ logIn: vi.fn(async () => user) });
    const h = formHarness(api, 'register');
    h.form.update({ email: 'a@b.c', password: 'p', secondFactor: true, code: '654321' });
    await submitCredentials(h.ctx, true);
    expect(api.signUp).not.toHaveBeenCalled();
    expect(api.logIn).toHaveBeenCalledWith('a@b.c', 'p', '654321');
  });

  it('"Change credentials" leaves the step and clears code and texts', () => {
    const h = formHarness(fakeAuthApi());
    h.form.update({ secondFactor: true, code: '12', error: 'e', info: 'i' });
    changeCredentials(h.form);
    expect(h.form.get()).toMatchObject({ secondFactor: false, code: '', error: '', info: '' });
  });
});

describe('resend code', () => {
  it('reads a 428 as a new code sent and stays in the step', async () => {
    const api = fakeAuthApi({ logIn: vi.fn().mockRejectedValue(apiFailure(428)) });
    const h = formHarness(api);
    h.form.update({ email: 'a@b.c', password: 'p', secondFactor: true, code: '12' });
    await resendCode(h.ctx);
    expect(api.logIn).toHaveBeenCalledWith('a@b.c', 'p');
    expect(h.form.get()).toMatchObject({ secondFactor: true, info: TEXTS.codeResent, error: '', resending: false });
  });
});

describe('registration', () => {
  it('logs in at once and reports the service text', async () => {
    const api = fakeAuthApi({ signUp: vi.fn(async () => ({ result: 'Welcome aboard' })), logIn: vi.fn(async () => user) });
    const h = formHarness(api, 'register');
    h.form.update({ email: 'new@example.com', password: 'pw' });
    await submitCredentials(h.ctx);
    expect(api.signUp).toHaveBeenCalledWith({
      login: 'new@example.com',
      password: 'pw',
      entry: '/',
      referer: 'http://page.test/',
      userLanguage: 'en',
    });
    expect(h.completed[0]).toMatchObject({ success: true, message: 'Welcome aboard', user });
  });

  it('ends signed out when the automatic log-in needs a second factor', async () => {
    const api = fakeAuthApi({ logIn: vi.fn().mockRejectedValue(apiFailure(428)) });
    const h = formHarness(api, 'register');
    h.form.update({ email: 'new@example.com', password: 'pw' });
    await submitCredentials(h.ctx);
    expect(h.completed).toEqual([{ success: true, message: TEXTS.registeredSignedOut, user: null, session: null }]);
    expect(h.form.get().secondFactor).toBe(false);
  });

  it('shows a failed sign-up', async () => {
    const api = fakeAuthApi({ signUp: vi.fn().mockRejectedValue(apiFailure(409, '{"error":{"message":"Email already registered"}}')) });
    const h = formHarness(api, 'register');
    h.form.update({ email: 'a@b.c', password: 'pw' });
    await submitCredentials(h.ctx);
    expect(h.notices).toEqual(['Email already registered']);
    expect(api.logIn).not.toHaveBeenCalled();
  });
});

describe('forgot password and external sign-ins', () => {
  it('asks for the e-mail first, then answers the same whatever the service found', async () => {
    const api = fakeAuthApi();
    const h = formHarness(api);
    await forgotPassword(h.ctx);
    expect(h.form.get().error).toBe(TEXTS.emailFirst);
    h.form.update({ email: ' a@b.c ' });
    await forgotPassword(h.ctx);
    expect(api.requestPasswordReset).toHaveBeenCalledWith('a@b.c');
    expect(h.form.get()).toMatchObject({ error: '', info: TEXTS.resetSent, resetting: false });
  });

  it('falls back to the reset failure text', async () => {
    const h = formHarness(fakeAuthApi({ requestPasswordReset: vi.fn().mockRejectedValue(null) }));
    h.form.update({ email: 'a@b.c' });
    await forgotPassword(h.ctx);
    expect(h.notices).toEqual([TEXTS.resetFailed]);
  });

  it('an external sign-in without a user fails with its own fallback', async () => {
    const h = formHarness(fakeAuthApi());
    await externalSignIn(h.ctx, async () => null, 'Google sign-in failed.');
    expect(h.form.get().error).toBe('Google sign-in failed.');
    expect(h.attempts()).toBe(1);
  });
});
