import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { LANGUAGE_CODES } from './languages';

// Checks the shipped JSON tables themselves, so a careless edit of a
// translation is caught before it reaches a user.

type Json = string | number | boolean | null | Json[] | { [key: string]: Json };

const dir = join(__dirname, 'tables');
const read = (code: string): any => JSON.parse(readFileSync(join(dir, `${code}.json`), 'utf8'));
const english = read('en');
const englishPhrases: Record<string, string> = english.commandInput.phrases;
const others = LANGUAGE_CODES.filter((c) => c !== 'en');

const placeholders = (text: string) => [...text.matchAll(/\{([\p{L}\p{N}_]+)\}/gu)].map((m) => m[1]).sort();

/** Paths where the language lacks a key or a value of the English shape. */
function structureGaps(base: Json, own: Json, path: string, out: string[]): string[] {
  if (Array.isArray(base)) {
    if (!Array.isArray(own) || own.length !== base.length) out.push(`${path}: list of ${base.length}`);
    else base.forEach((b, i) => structureGaps(b, own[i], `${path}[${i}]`, out));
  } else if (base !== null && typeof base === 'object') {
    if (own === null || typeof own !== 'object' || Array.isArray(own)) out.push(`${path}: object`);
    else for (const key of Object.keys(base)) {
      if (path === '.commandInput' && key === 'phrases') continue;
      if (!Object.hasOwn(own, key)) out.push(`${path}.${key}: missing`);
      else structureGaps(base[key], own[key], `${path}.${key}`, out);
    }
  } else if (typeof own !== 'string' || own.trim() === '') {
    out.push(`${path}: empty or not text`);
  } else if (placeholders(String(base)).join() !== placeholders(own).join()) {
    out.push(`${path}: placeholders ${placeholders(String(base))} became ${placeholders(own)}`);
  }
  return out;
}

describe('interface tables', () => {
  it('ships exactly one table per language', () => {
    expect(readdirSync(dir).filter((f) => f.endsWith('.json')).sort()).toEqual(
      [...LANGUAGE_CODES].map((c) => `${c}.json`).sort(),
    );
  });

  it('keys English phrases by their own text, apart from the two reworded labels', () => {
    const differing = Object.entries(englishPhrases).filter(([key, value]) => key !== value);
    expect(Object.fromEntries(differing)).toEqual({
      'User language': 'My language',
      'Change it if Pelko detected the wrong language.': 'Choose the interface and product language.',
    });
  });

  it.each(others)('%s has every group and key of English, with the same placeholders', (code) => {
    expect(structureGaps(english, read(code), '', [])).toEqual([]);
  });

  it.each(others)('%s translates only known phrases, keeping every placeholder', (code) => {
    const phrases: Record<string, unknown> = read(code).commandInput.phrases;
    const problems = Object.entries(phrases).flatMap(([key, value]) => {
      if (!Object.hasOwn(englishPhrases, key)) return [`unknown key ${key}`];
      if (typeof value !== 'string' || value.trim() === '') return [`empty ${key}`];
      const want = placeholders(englishPhrases[key]).join();
      return placeholders(value).join() === want ? [] : [`${key}: ${value}`];
    });
    expect(problems).toEqual([]);
  });

  it('translates every Russian phrase', () => {
    const ru = read('ru').commandInput.phrases;
    expect(Object.keys(englishPhrases).filter((key) => !Object.hasOwn(ru, key))).toEqual([]);
  });
});
