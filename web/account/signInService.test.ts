import { describe, expect, it, vi } from 'vitest';
import { createSignInService, type SignInServiceEnvironment } from './signInService';
import { fakeAuthApi } from './signInTesting.testing';
import type { AuthApi } from './authApi';
import type { TelegramWebApp } from './telegramLogin';

function service(api: Partial<AuthApi>, telegram: Partial<SignInServiceEnvironment['telegram']>, hash = '') {
  return createSignInService({
    api: fakeAuthApi(api),
    storage: null,
    translate: (phrase) => phrase,
    interfaceLanguage: () => 'de',
    notifySuccess: () => {},
    notifyError: () => {},
    setTimer: () => 0,
    page: {
      href: () => 'http://page.test/app/',
      pathname: () => '/app/',
      referrer: () => '',
      hash: () => hash,
      replaceAddress: () => {},
    },
    bot: () => '@Pelko_Bot',
    telegram: { current: () => null, load: async () => null, mayBeInside: () => true, ...telegram },
    logError: () => {},
  });
}

describe('Telegram launch data', () => {
  it('signs in once with the WebApp data after telling Telegram it is ready', async () => {
    const webApp: TelegramWebApp = { initData: 'query_id=1&hash=abc', ready: vi.fn(), expand: vi.fn() };
    const telegramLaunch = vi.fn(async () => ({ id: 9 }));
    const s = service({ telegramLaunch }, { load: async () => webApp });
    await s.tryTelegramLaunch();
    await s.tryTelegramLaunch();
    expect(telegramLaunch).toHaveBeenCalledTimes(1);
    expect(telegramLaunch).toHaveBeenCalledWith('@Pelko_Bot', 'query_id=1&hash=abc');
    expect(webApp.ready).toHaveBeenCalled();
    expect(webApp.expand).toHaveBeenCalled();
    expect(s.session.get().record).toEqual({ user: { id: 9 } });
  });

  it('falls back to the fragment data and does nothing outside Telegram', async () => {
    const telegramLaunch = vi.fn(async () => ({ id: 9 }));
    const inside = service({ telegramLaunch }, { load: async () => ({ initData: '' }) }, '#tgWebAppData=user%3D%7B%7D%26hash%3Dx');
    await inside.tryTelegramLaunch();
    expect(telegramLaunch).toHaveBeenCalledWith('@Pelko_Bot', 'user={}&hash=x');

    const load = vi.fn(async () => null);
    const outside = service({ telegramLaunch }, { load, mayBeInside: () => false });
    await outside.tryTelegramLaunch();
    expect(load).not.toHaveBeenCalled();
  });
});

describe('registration context', () => {
  it('takes the language of the waiting question, else the interface language', () => {
    const s = service({}, {});
    expect(s.formContext().registration()).toEqual({ entry: '/app', referer: 'http://page.test/app/', userLanguage: 'de' });
    s.setPageHooks({ pendingQuestionText: () => 'Привет' });
    expect(s.formContext().registration().userLanguage).toBe('ru');
  });
});
