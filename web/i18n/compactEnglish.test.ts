import { describe, expect, it } from 'vitest';
import english from './tables/en.json';
import russian from './tables/ru.json';
import { withoutEchoedPhrases } from './compactEnglish';
import { createTranslations } from './translate';

describe('the shipped English table', () => {
  it('answers every lookup as the whole table does, in English and over another language', () => {
    const whole = createTranslations(english);
    const compact = createTranslations(withoutEchoedPhrases(english));
    whole.register('ru', russian);
    compact.register('ru', russian);
    const keys = [...Object.keys(english.commandInput.phrases), ...Object.keys(russian.commandInput.phrases), 'Not a phrase'];
    for (const language of ['en', 'ru']) {
      for (const key of keys) expect(compact.translate(language, key, { name: 'Ada' })).toBe(whole.translate(language, key, { name: 'Ada' }));
    }
    expect(Object.keys(withoutEchoedPhrases(english).commandInput.phrases).length).toBeLessThan(Object.keys(english.commandInput.phrases).length);
    expect(english.commandInput.phrases['Save hotkey']).toBe('Save hotkey');
  });
});
