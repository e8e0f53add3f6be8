import { describe, expect, it } from 'vitest';
import { LANGUAGES, isSupportedLanguage, languageOptionLabel, localeFor, normalizeLanguage } from './languages';

describe('languages', () => {
  it('lists the eleven languages in selection order', () => {
    expect(LANGUAGES.map((l) => l.code)).toEqual(['en', 'es', 'pt', 'fr', 'de', 'ru', 'uk', 'ar', 'hi', 'zh', 'ja']);
  });

  it.each([
    ['DE', true, 'de', 'de-DE'],
    ['uk', true, 'uk', 'uk-UA'],
    ['ar', true, 'ar', 'ar'],
    ['it', false, 'en', 'en-US'],
    [' de', false, 'en', 'en-US'],
    ['', false, 'en', 'en-US'],
    [null, false, 'en', 'en-US'],
  ])('%j: supported %s, normalised %s, locale %s', (code, supported, normalised, locale) => {
    expect(isSupportedLanguage(code)).toBe(supported);
    expect(normalizeLanguage(code)).toBe(normalised);
    expect(localeFor(code)).toBe(locale);
  });

  it('labels a selection entry with its short code and own name', () => {
    expect(languageOptionLabel('ja')).toBe('JA · 日本語');
  });
});
