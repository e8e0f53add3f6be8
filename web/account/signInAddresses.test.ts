import { describe, expect, it } from 'vitest';
import {
  accountOriginFor,
  entryPath,
  findHandoffToken,
  googleHandoffUrl,
  handoffLanguage,
  isTelegramEnvironment,
  legalDocumentUrls,
  telegramBotFor,
} from './signInAddresses';
import { botPathName } from './authApi';

const TOKEN = '0f8fad5b-d9cb-469f-a165-70867728950e';

describe('hand-off token', () => {
  it.each([
    [`http://p.test/?authHandoff=${TOKEN}`, null, TOKEN],
    [`http://p.test/?authHandoff=pelkoAuth_${TOKEN}`, null, TOKEN],
    [`http://p.test/?authHandoff=x&sessionHandoff=${TOKEN}`, null, TOKEN],
    [`http://p.test/?authHandoff=${TOKEN}1`, null, null],
    ['http://p.test/', `pelkoAuth_${TOKEN}`, TOKEN],
    [`http://p.test/#tgWebAppStartParam=pelkoAuth_${TOKEN}&tgWebAppData=a%3D1`, null, TOKEN],
    ['http://p.test/?authHandoff=', null, null],
  ])('%s (start parameter %s) gives %s', (href, startParam, token) => {
    expect(findHandoffToken(href, startParam)).toBe(token);
  });
});

describe('bot and addresses', () => {
  const settings = {
    productWebsite: 'https://pelko.example/',
    accountServiceOrigin: 'https://account.pelko.example',
    telegramBot: 'PelkoBot',
    telegramLegacyBot: 'OldBot',
  };

  it.each([
    ['pelko.example', 'PelkoBot'],
    ['WWW.pelko.example', 'PelkoBot'],
    ['account.pelko.example', 'PelkoBot'],
    ['localhost', 'OldBot'],
    ['evil-pelko.example', 'OldBot'],
  ])('on %s the bot is %s', (host, bot) => {
    expect(telegramBotFor(host, settings)).toBe(bot);
  });

  it('writes bots in paths lower-case without the at-sign', () => {
    expect(botPathName('  @PelkoBot ')).toBe('pelkobot');
  });

  it('builds the Google hand-off page address', () => {
    const url = new URL(
      googleHandoffUrl({ origin: 'https://dev.pelko.example', language: 'ru', mode: 'register', returnTo: 'https://p/x?a=1', bot: 'B' }),
    );
    expect(url.pathname).toBe('/ru/pelko-google-handoff');
    expect(Object.fromEntries(url.searchParams)).toEqual({ source: 'telegram', mode: 'signup', returnTo: 'https://p/x?a=1', bot: 'B' });
    expect(accountOriginFor('127.0.0.1', 'P', 'D')).toBe('D');
    expect(accountOriginFor('app.pelko.example', 'P', 'D')).toBe('P');
  });

  it.each([
    ['ru', 'en', 'en', 'ru'],
    ['en', 'ru', 'ru', 'en'],
    ['de', 'ru-RU', 'en', 'ru'],
    ['de', 'de', 'ru', 'ru'],
    ['de', 'de', 'de', 'en'],
  ])('interface %s, document %s, browser %s: hand-off page in %s', (ui, doc, browser, expected) => {
    expect(handoffLanguage(ui, doc, browser)).toBe(expected);
  });

  it('links the legal documents in Russian or English', () => {
    expect(legalDocumentUrls('http://svc.test/', 'ru').terms).toBe('http://svc.test/ru/docs/terms_of_use.pdf');
    expect(legalDocumentUrls('http://svc.test', 'uk').privacy).toBe('http://svc.test/en/docs/privacy_policy.pdf');
  });

  it('derives the entry path and the Telegram environment', () => {
    expect(entryPath('/app///')).toBe('/app');
    expect(entryPath('/')).toBe('/');
    expect(isTelegramEnvironment({ hasWebApp: false, hash: '#tgWebAppData=x', userAgent: '' })).toBe(true);
    expect(isTelegramEnvironment({ hasWebApp: false, hash: '', userAgent: 'Mozilla WebKit' })).toBe(false);
  });
});
