// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { loadScriptOnce } from './externalScript';
import { SignInForm } from './SignInForm';
import { createSignInService, type SignInServiceEnvironment } from './signInService';
import { apiFailure, fakeAuthApi } from './signInTesting.testing';
import { TELEGRAM_CALLBACK_PREFIX } from './telegramLogin';
import type { AuthApi } from './authApi';

afterEach(() => {
  cleanup();
  document.head.innerHTML = '';
});

function setup(api: Partial<AuthApi> = {}, over: Partial<SignInServiceEnvironment> = {}) {
  const errors: string[] = [];
  const service = createSignInService({
    api: fakeAuthApi(api),
    storage: null,
    translate: (phrase) => phrase,
    interfaceLanguage: () => 'en',
    notifySuccess: () => {},
    notifyError: (text) => errors.push(text),
    setTimer: (run, ms) => setTimeout(run, ms),
    page: {
      href: () => 'http://page.test/',
      pathname: () => '/',
      referrer: () => '',
      hash: () => '',
      replaceAddress: () => {},
    },
    bot: () => 'pelko_test_bot',
    telegram: { current: () => null, load: async () => null, mayBeInside: () => false },
    logError: () => {},
    ...over,
  });
  const chat = { addAnswer: vi.fn(), fromDownloadChat: () => false, startDownload: vi.fn() };
  render(<SignInForm service={service} t={(p) => p} language="en" chat={chat} />);
  return { service, chat, errors };
}

describe('SignInForm', () => {
  it('walks from credentials into the second factor and back', async () => {
    const logIn = vi.fn().mockRejectedValueOnce(apiFailure(428)).mockResolvedValueOnce({ id: 3, email: 'a@b.c' });
    const { chat } = setup({ logIn });
    expect(await screen.findByText('Continue with Google')).toBeTruthy();
    expect(screen.getByText('Continue with Telegram')).toBeTruthy();
    fireEvent.change(screen.getByPlaceholderText('Email'), { target: { value: 'a@b.c' } });
    fireEvent.change(screen.getByPlaceholderText('Password'), { target: { value: 'pw' } });
    fireEvent.click(screen.getByText('Log in'));

    await screen.findByText('Two-factor verification');
    expect(screen.queryByText('Continue with Google')).toBeNull();
    expect(screen.getByRole('status').textContent).toContain('Enter the 2FA code sent to Telegram.');
    const code = screen.getByPlaceholderText('2FA code') as HTMLInputElement;
    fireEvent.change(code, { target: { value: '12a34 5678' } });
    expect(code.value).toBe('123456');

    fireEvent.keyDown(code, { key: 'Enter' });
    await waitFor(() => expect(logIn).toHaveBeenLastCalledWith('a@b.c', 'pw', '123456'));
    await waitFor(() => expect(chat.addAnswer).toHaveBeenCalledWith('Signed in successfully'));
    expect(screen.getByRole('status').textContent).toBe('Logged inAgents are loading in the background.');
  });

  it('shows the wrong-password text in the form and as a notification', async () => {
    const { errors } = setup({ logIn: vi.fn().mockRejectedValue(apiFailure(401)) });
    fireEvent.change(screen.getByPlaceholderText('Email'), { target: { value: 'a@b.c' } });
    fireEvent.change(screen.getByPlaceholderText('Password'), { target: { value: 'bad' } });
    fireEvent.keyDown(screen.getByPlaceholderText('Password'), { key: 'Enter' });
    const text = 'No account was found for this email, or the password is incorrect. Check the address and try again.';
    await waitFor(() => expect(screen.getByRole('status').textContent).toBe(text));
    expect(errors).toEqual([text]);
  });

  it('reports Google as unavailable without a client id, and mounts the Telegram widget', async () => {
    setup();
    fireEvent.click(await screen.findByText('Continue with Google'));
    expect(screen.getByRole('status').textContent).toBe('Google auth is unavailable.');

    const widget = screen.getByTestId('telegram-button-layer').querySelector('script')!;
    expect(widget.getAttribute('data-telegram-login')).toBe('pelko_test_bot');
    expect(widget.getAttribute('data-request-access')).toBe('write');
    const onAuth = widget.getAttribute('data-onauth')!;
    expect(onAuth.startsWith(TELEGRAM_CALLBACK_PREFIX) && onAuth.endsWith('(user)')).toBe(true);
    const name = onAuth.slice(0, -'(user)'.length);
    expect(typeof (window as unknown as Record<string, unknown>)[name]).toBe('function');
    cleanup();
    expect((window as unknown as Record<string, unknown>)[name]).toBeUndefined();
  });

  it('asks to wait when Telegram has no launch data on a click', async () => {
    setup({}, { telegram: { current: () => null, load: async () => ({ initData: '' }), mayBeInside: () => false } });
    const telegram = await screen.findByText('Continue with Telegram');
    await act(async () => {
      fireEvent.click(telegram);
    });
    expect(screen.getByRole('status').textContent).toBe('Telegram sign-in is still loading. Please try again in a moment.');
  });
});

describe('loadScriptOnce', () => {
  it('adds one element, shares the wait, and forgets a failed load', async () => {
    const request = { id: 'provider-script', src: 'https://provider.test/client.js' };
    const first = loadScriptOnce(document, request);
    expect(loadScriptOnce(document, request)).toBe(first);
    const element = document.getElementById('provider-script') as HTMLScriptElement;
    expect(element.async && element.defer).toBe(true);
    element.dispatchEvent(new Event('error'));
    await expect(first).rejects.toThrow();
    expect(document.getElementById('provider-script')).toBeNull();

    const second = loadScriptOnce(document, request);
    document.getElementById('provider-script')!.dispatchEvent(new Event('load'));
    await second;
    await loadScriptOnce(document, request);
    expect(document.querySelectorAll('#provider-script')).toHaveLength(1);
  });

  it('offers only the ways the service is set up for', async () => {
    setup({ methods: vi.fn(async () => ({ google: false, telegram: true })) });
    await screen.findByText('Continue with Telegram');
    expect(screen.queryByText('Continue with Google')).toBeNull();
    cleanup();

    setup({ methods: vi.fn(async () => ({ google: false, telegram: false })) });
    await waitFor(() => expect(screen.getByPlaceholderText('Email')).toBeTruthy());
    await act(async () => {});
    expect(screen.queryByText('Continue with Telegram')).toBeNull();
    expect(screen.queryByText('Telegram sign-in is unavailable.')).toBeNull();
  });
});
