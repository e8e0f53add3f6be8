import { describe, expect, it, vi } from 'vitest';
import englishDocument from './tables/en.json';
import { createTranslations, fillPlaceholders, loadLanguage, tableFor, translate } from './translate';

const withPhrases = (phrases: Record<string, string>) => ({ commandInput: { phrases } });

function fixtureTranslations() {
  const t = createTranslations(englishDocument);
  t.register('es', withPhrases({ Copy: 'Copiar', Cancel: '', 'Invitation sent to {email}': 'Invitación enviada a {email}' }));
  return t;
}

describe('phrase lookup', () => {
  it('uses the language, then English, then the key itself', () => {
    const t = fixtureTranslations();
    expect(t.translate('es', 'Copy')).toBe('Copiar');
    expect(t.translate('es', 'Log in')).toBe('Log in');
    expect(t.translate('es', 'A text nobody translated')).toBe('A text nobody translated');
  });

  it('treats an empty translation as missing', () => {
    expect(fixtureTranslations().translate('es', 'Cancel')).toBe('Cancel');
  });

  it('shows the English display text for the two keys whose values differ', () => {
    const t = fixtureTranslations();
    expect(t.translate('es', 'User language')).toBe('My language');
    expect(t.translate('en', 'Change it if Pelko detected the wrong language.')).toBe(
      'Choose the interface and product language.',
    );
  });

  it('normalises the language and does not take inherited object members for phrases', () => {
    const t = fixtureTranslations();
    expect(t.translate('ES', 'Copy')).toBe('Copiar');
    expect(t.translate('xx', 'Copy')).toBe('Copy');
    expect(t.translate('es', 'constructor')).toBe('constructor');
    expect(t.translate('es', '__proto__')).toBe('__proto__');
  });

  it('fills placeholders in the looked-up phrase', () => {
    const t = fixtureTranslations();
    expect(t.translate('es', 'Invitation sent to {email}', { email: 'a@b.co' })).toBe('Invitación enviada a a@b.co');
    expect(t.translate('es', 'Invitation sent to {email}')).toBe('Invitación enviada a {email}');
  });
});

describe('fillPlaceholders', () => {
  it.each([
    ['Invitation sent to {email}', undefined, 'Invitation sent to {email}'],
    ['Invitation sent to {email}', {}, 'Invitation sent to {email}'],
    ['Invitation sent to {email}', { email: null }, 'Invitation sent to {email}'],
    ['{name}{model} was selected', { name: 'Ada', model: ' (gpt-5)' }, 'Ada (gpt-5) was selected'],
    ['{count} of {count}', { count: 0 }, '0 of 0'],
    ['{a_1} {b-2} { c } {}', { a_1: 'x', 'b-2': 'y', c: 'z' }, 'x {b-2} { c } {}'],
    ['{x}', { x: '{y}', y: 'no' }, '{y}'],
    ['{toString}', {}, '{toString}'],
  ])('%s with %j', (text, values, expected) => {
    expect(fillPlaceholders(text, values as Record<string, unknown> | undefined)).toBe(expected);
  });
});

describe('loading tables', () => {
  it('answers in English while a table loads, then synchronously in the language', async () => {
    let resolve!: (doc: unknown) => void;
    const loader = vi.fn(() => new Promise<unknown>((r) => (resolve = r)));
    const t = createTranslations(englishDocument, { de: loader });
    const listener = vi.fn();
    t.subscribe(listener);

    const first = t.load('de');
    const second = t.load('DE');
    expect(loader).toHaveBeenCalledTimes(1);
    expect(t.isLoaded('de')).toBe(false);
    expect(t.translate('de', 'Copy')).toBe('Copy');
    expect(t.tableFor('de').paywall.open).toBe('Open');

    resolve(withPhrases({ Copy: 'Kopieren' }));
    await Promise.all([first, second]);
    expect(t.translate('de', 'Copy')).toBe('Kopieren');
    expect(t.tableFor('de').paywall.open).toBe('Open');
    expect(listener).toHaveBeenCalledTimes(1);
    expect(t.revision()).toBe(1);
  });

  it('reports a failed load clearly and tries again on the next call', async () => {
    const loader = vi
      .fn<() => Promise<unknown>>()
      .mockRejectedValueOnce(new Error('chunk missing'))
      .mockResolvedValueOnce(withPhrases({ Copy: 'Copier' }));
    const t = createTranslations(englishDocument, { fr: loader });
    await expect(t.load('fr')).rejects.toThrow('Failed to load the fr interface table: chunk missing');
    expect(t.translate('fr', 'Copy')).toBe('Copy');
    await t.load('fr');
    expect(t.translate('fr', 'Copy')).toBe('Copier');
  });

  it('refuses a table that is not an object, and any replacement of English', async () => {
    const t = createTranslations(englishDocument, { ja: async () => ['not', 'a', 'table'] });
    await expect(t.load('ja')).rejects.toThrow('The ja interface table is not a JSON object');
    expect(() => t.register('en', {})).toThrow();
    await expect(t.load('zh')).rejects.toThrow('No interface table is shipped for zh');
  });

  it('loads the shipped tables on demand', async () => {
    expect(tableFor('ru').commandInput.phrases['Copy']).toBe('Copy');
    await loadLanguage('ru');
    expect(translate('ru', 'Invitation sent to {email}', { email: 'a@b.co' })).toBe('Приглашение отправлено на a@b.co');
    expect(tableFor('ru').paywall.title).toBe('Лимит ответов исчерпан');
  });
});
