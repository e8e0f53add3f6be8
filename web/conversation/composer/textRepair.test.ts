import { describe, expect, it } from 'vitest';
import {
  decodeTextFile,
  decodeWindows1251,
  looksGarbled,
  normalizeTextFile,
  readabilityScore,
  repairText,
  utf8TypeOf,
} from './textRepair';

const utf8 = (text: string) => new TextEncoder().encode(text);
/** Windows-1251 bytes of plain Russian text (А-я only, plus ASCII). */
const cp1251 = (text: string) =>
  Uint8Array.from(Array.from(text, (c) => {
    const code = c.charCodeAt(0);
    if (code < 0x80) return code;
    if (code >= 0x410 && code <= 0x44f) return code - 0x410 + 0xc0;
    throw new Error(`no byte for ${c}`);
  }));
const latin1Text = (bytes: Uint8Array) => String.fromCharCode(...bytes);

const russian = 'Привет, мир! Это проверка кодировки файла.';

describe('decoding text files', () => {
  it.each([
    ['UTF-8 without charset', utf8(russian), 'text/plain'],
    ['Windows-1251 without charset', cp1251(russian), 'text/plain'],
    ['Windows-1251 with its charset', cp1251(russian), 'text/plain; charset=windows-1251'],
    ['UTF-8 with a byte-order mark', Uint8Array.from([0xef, 0xbb, 0xbf, ...utf8(russian)]), ''],
    // Cyrillic once read as Latin-1 and saved again as UTF-8.
    ['UTF-8 mis-read as Latin-1 and saved', utf8(latin1Text(utf8(russian))), 'text/plain'],
    // Cyrillic once read as Windows-1251 and saved again as UTF-8.
    ['UTF-8 mis-read as Windows-1251 and saved', utf8(decodeWindows1251(utf8(russian))), 'text/plain'],
  ])('%s reads as the original text', (_name, bytes, type) => {
    expect(decodeTextFile(bytes, type)).toBe(russian);
  });

  it('leaves plain ASCII and correct UTF-8 untouched', () => {
    expect(decodeTextFile(utf8('a,b\n1,2\n'), 'text/csv')).toBe('a,b\n1,2\n');
    expect(decodeTextFile(utf8('Größe: 5 €'), 'text/plain')).toBe('Größe: 5 €');
  });
});

describe('garbled text and its score', () => {
  it.each([
    ['РџСЂРёРІРµС‚ РјРёСЂ', true],
    ['ÐŸÑ€Ð¸Ð²ÐµÑ‚', true],
    ['bad \uFFFD byte', true],
    ['Россия и Сибирь', false],
    ['plain text', false],
  ])('%j garbled: %s', (text, garbled) => {
    expect(looksGarbled(text)).toBe(garbled);
  });

  it('scores letters up and replacement, control and mojibake down', () => {
    expect(readabilityScore('Да')).toBe(10);
    expect(readabilityScore('ok 1.')).toBe(2 * 3 + 1 + 1);
    expect(readabilityScore('\uFFFD')).toBe(-80);
    expect(readabilityScore('\u0001')).toBe(-40);
    // Two "Р"+Cyrillic pairs: 4 Cyrillic letters, less 18 per pair.
    expect(readabilityScore('РџРё')).toBe(4 * 5 - 2 * 18);
  });

  it('keeps a garbled text whose repairs read worse', () => {
    expect(repairText('x \uFFFD y')).toBe('x \uFFFD y');
  });
});

describe('the re-encoded file', () => {
  it.each([
    ['text/plain', 'text/plain;charset=utf-8'],
    ['text/csv; charset=windows-1251', 'text/csv; charset=utf-8'],
    ['application/json', 'application/json;charset=utf-8'],
    ['', 'text/plain;charset=utf-8'],
    ['application/octet-stream', 'text/plain;charset=utf-8'],
  ])('type %j becomes %j', (type, expected) => {
    expect(utf8TypeOf(type)).toBe(expected);
  });

  it('rewrites a Windows-1251 file as UTF-8 keeping its name and time, and passes other files through', async () => {
    const file = new File([cp1251(russian)], 'notes.txt', { type: 'text/plain', lastModified: 1234 });
    const fixed = await normalizeTextFile(file);
    expect(fixed.name).toBe('notes.txt');
    expect(fixed.lastModified).toBe(1234);
    expect(fixed.type).toBe('text/plain;charset=utf-8');
    expect(new TextDecoder().decode(new Uint8Array(await fixed.arrayBuffer()))).toBe(russian);

    const image = new File([Uint8Array.from([0x89, 0x50])], 'a.png', { type: 'image/png' });
    expect(await normalizeTextFile(image)).toBe(image);
  });
});
