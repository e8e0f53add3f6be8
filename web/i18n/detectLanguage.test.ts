import { describe, expect, it } from 'vitest';
import { detectLanguage } from './detectLanguage';

describe('detectLanguage', () => {
  it.each([
    ['Привіт, як справи? Їжак у лісі', 'uk'],
    ['Привет, как дела? Ежик в лесу', 'ru'],
    ['ҐАНОК', 'uk'],
    ['Ёлка', 'ru'],
    ['東京へ行きます', 'ja'],
    ['カタカナ only', 'ja'],
    ['我想去东京', 'zh'],
    ['مرحبا بالعالم', 'ar'],
    ['नमस्ते दुनिया', 'hi'],
    ['¿Dónde está la biblioteca?', 'en'],
    ['Grüße aus Köln', 'en'],
    ['', 'en'],
    ['12345 !?', 'en'],
  ])('%s -> %s', (text, language) => {
    expect(detectLanguage(text)).toBe(language);
  });

  it('lets any kana win over ideographs and any script rule over Cyrillic', () => {
    expect(detectLanguage('漢字と仮名')).toBe('ja');
    expect(detectLanguage('привет 你好')).toBe('zh');
    expect(detectLanguage('привет مرحبا')).toBe('ar');
  });
});
