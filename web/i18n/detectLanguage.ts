import type { LanguageCode } from './languages';

// Checked in order: kana before ideographs, so Japanese text that mixes both is
// not taken for Chinese; Ukrainian-only letters before the shared Cyrillic ones.
const RULES: ReadonlyArray<readonly [RegExp, LanguageCode]> = [
  [/[\u3040-\u30FF]/, 'ja'],
  [/[\u4E00-\u9FFF]/, 'zh'],
  [/[\u0600-\u06FF]/, 'ar'],
  [/[\u0900-\u097F]/, 'hi'],
  [/[іїєґІЇЄҐ]/, 'uk'],
  [/[А-Яа-яЁё]/, 'ru'],
];

/**
 * The language of a user's text, judged by its script alone. Latin-script
 * languages cannot be told apart this way and all come out as English.
 */
export function detectLanguage(text: unknown): LanguageCode {
  if (typeof text !== 'string' || text === '') return 'en';
  for (const [pattern, language] of RULES) {
    if (pattern.test(text)) return language;
  }
  return 'en';
}
