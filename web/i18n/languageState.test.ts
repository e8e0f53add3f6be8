import { describe, expect, it, vi } from 'vitest';
import {
  FIRST_MESSAGE_LANGUAGE_KEY,
  LANGUAGE_DETECTED_EVENT,
  configurationLoaded,
  firstMessageSent,
  initialLanguageState,
  languageChosen,
  languageDetected,
  listenLanguageDetected,
  readInitialLanguageState,
  runLanguageEffects,
  settingsClosed,
  type LanguageState,
} from './languageState';

const fresh = (): LanguageState => initialLanguageState('', null);

describe('initial language', () => {
  it.each([
    ['?lang=DE', null, 'de', 'de', null, true],
    ['?lang=it', null, 'en', null, null, false],
    ['?lang=it', 'UK', 'uk', null, 'uk', true],
    ['?lang=fr', 'ru', 'fr', 'fr', 'ru', true],
    ['', 'klingon', 'en', null, null, false],
    ['?x=1', null, 'en', null, null, false],
  ])('address %s, stored %s -> %s', (search, stored, ui, address, storedLanguage, decided) => {
    expect(initialLanguageState(search, stored)).toEqual({
      interfaceLanguage: ui,
      addressLanguage: address,
      storedLanguage,
      explicitLanguage: null,
      decided,
    });
  });

  it('treats unreadable storage as empty', () => {
    const storage = { getItem: () => { throw new Error('denied'); } };
    expect(readInitialLanguageState({ search: '?lang=ja' }, storage).interfaceLanguage).toBe('ja');
  });
});

describe('first message', () => {
  it('sets the language from the text, stores it and persists it to the project', () => {
    const { state, effects } = firstMessageSent(fresh(), 'Привіт, їжачку', 7);
    expect(state).toMatchObject({ interfaceLanguage: 'uk', storedLanguage: 'uk', decided: true });
    expect(effects).toEqual([
      { type: 'store', language: 'uk' },
      { type: 'persistUserLanguage', language: 'uk', organizationId: 7 },
    ]);
  });

  it('decides only once, ignores blank texts and skips the write without a project', () => {
    expect(firstMessageSent(fresh(), '   ', 7).effects).toEqual([]);
    const first = firstMessageSent(fresh(), 'Привет', null);
    expect(first.effects).toEqual([{ type: 'store', language: 'ru' }]);
    const second = firstMessageSent(first.state, 'Hello there', 7);
    expect(second.state.interfaceLanguage).toBe('ru');
    expect(second.effects).toEqual([]);
  });

  it('does nothing once the address or storage gave a language', () => {
    expect(firstMessageSent(initialLanguageState('?lang=de', null), 'Привет', 1).state.interfaceLanguage).toBe('de');
    expect(firstMessageSent(initialLanguageState('', 'es'), 'Привет', 1).state.interfaceLanguage).toBe('es');
  });
});

describe('explicit choice', () => {
  it('overrides every source, stores it and rewrites the address only when it has a lang parameter', () => {
    const { state, effects } = languageChosen(initialLanguageState('?lang=de', 'ru'), 'FR', true);
    expect(state).toEqual({
      interfaceLanguage: 'fr',
      addressLanguage: 'fr',
      storedLanguage: 'fr',
      explicitLanguage: 'fr',
      decided: true,
    });
    expect(effects).toEqual([
      { type: 'store', language: 'fr' },
      { type: 'replaceAddress', language: 'fr' },
    ]);
    expect(languageChosen(fresh(), 'fr', false).effects).toEqual([{ type: 'store', language: 'fr' }]);
  });

  it('ignores an unsupported code', () => {
    const start = fresh();
    expect(languageChosen(start, 'it', true)).toEqual({ state: start, effects: [] });
  });

  it('blocks a later first message, project language, detected language and settings snapshot', () => {
    let state = languageChosen(fresh(), 'de', false).state;
    state = firstMessageSent(state, '日本語です', 3).state;
    state = configurationLoaded(state, ['ru']).state;
    state = languageDetected(state, 'zh').state;
    state = settingsClosed(state, 'es').state;
    expect(state.interfaceLanguage).toBe('de');
    // The echo of its own store event keeps the choice.
    expect(languageDetected(state, 'de').state.interfaceLanguage).toBe('de');
  });
});

describe('other sources', () => {
  it('takes the first supported project language when nothing else is known', () => {
    const { state } = configurationLoaded(fresh(), [null, 'xx', 'JA', 'ru']);
    expect(state).toMatchObject({ interfaceLanguage: 'ja', decided: true });
    expect(configurationLoaded(fresh(), [null]).state).toEqual(fresh());
    expect(configurationLoaded(initialLanguageState('', 'uk'), ['ja']).state.interfaceLanguage).toBe('uk');
  });

  it('follows a detected language without an explicit choice, and ignores unsupported ones', () => {
    expect(languageDetected(fresh(), 'es').state).toMatchObject({ interfaceLanguage: 'es', storedLanguage: 'es' });
    expect(languageDetected(fresh(), 'xx').state).toEqual(fresh());
  });

  it('puts the snapshot language back on closing settings', () => {
    const detected = languageDetected(fresh(), 'es').state;
    expect(settingsClosed(detected, 'pt').state.interfaceLanguage).toBe('pt');
    expect(settingsClosed(detected, null).state.interfaceLanguage).toBe('es');
  });
});

describe('effects', () => {
  function environment(href: string) {
    const written = new Map<string, string>();
    const eventTarget = new EventTarget();
    const history = { state: { keep: true }, replaceState: vi.fn() };
    return {
      written,
      env: {
        storage: { setItem: (k: string, v: string) => void written.set(k, v) },
        eventTarget,
        location: { href },
        history,
        persistUserLanguage: vi.fn(async () => {}),
      },
    };
  }

  it('stores, announces, rewrites the address in place and persists', async () => {
    const { written, env } = environment('https://app.test/pelko/?lang=de&x=1#top');
    const heard: unknown[] = [];
    listenLanguageDetected(env.eventTarget, (language) => heard.push(language));

    runLanguageEffects(
      [
        { type: 'store', language: 'fr' },
        { type: 'replaceAddress', language: 'fr' },
        { type: 'persistUserLanguage', language: 'fr', organizationId: 9 },
      ],
      env,
    );
    await Promise.resolve();

    expect(written.get(FIRST_MESSAGE_LANGUAGE_KEY)).toBe('fr');
    expect(heard).toEqual(['fr']);
    expect(env.history.replaceState).toHaveBeenCalledWith({ keep: true }, '', 'https://app.test/pelko/?lang=fr&x=1#top');
    expect(env.persistUserLanguage).toHaveBeenCalledWith('fr', 9);
  });

  it('still announces when storage refuses, and logs a failed project write', async () => {
    const { env } = environment('https://app.test/');
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    env.storage = { setItem: () => { throw new Error('quota'); } };
    env.persistUserLanguage = vi.fn(async () => { throw new Error('offline'); });
    const heard = vi.fn();
    env.eventTarget.addEventListener(LANGUAGE_DETECTED_EVENT, heard);

    runLanguageEffects(
      [
        { type: 'store', language: 'ja' },
        { type: 'replaceAddress', language: 'ja' },
        { type: 'persistUserLanguage', language: 'ja', organizationId: 1 },
      ],
      env,
    );
    await new Promise((r) => setTimeout(r, 0));

    expect(heard).toHaveBeenCalledTimes(1);
    expect(env.history.replaceState).not.toHaveBeenCalled();
    expect(warn).toHaveBeenCalledWith('[CommandInput] Failed to persist Pelko language:', expect.any(Error));
    warn.mockRestore();
  });
});
