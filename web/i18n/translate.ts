import englishDocument from './tables/en.json';
import { normalizeLanguage, type LanguageCode } from './languages';
import { isTableObject, mergeTables, type TableObject } from './merge';
import type { InterfaceTable } from './tableTypes';

export type PlaceholderValues = Readonly<Record<string, unknown>>;

const PLACEHOLDER = /\{([\p{L}\p{N}_]+)\}/gu;

/**
 * Replaces every "{name}" by the text of `values[name]`. Without values the
 * text comes back unchanged; a name whose value is missing or null keeps its
 * placeholder, so a forgotten value shows up instead of vanishing.
 */
export function fillPlaceholders(text: string, values?: PlaceholderValues | null): string {
  if (values === undefined || values === null) return text;
  return text.replace(PLACEHOLDER, (whole, name: string) => {
    if (!Object.hasOwn(values, name)) return whole;
    const value = values[name];
    return value === undefined || value === null ? whole : String(value);
  });
}

function phraseIn(table: InterfaceTable | undefined, key: string): string | undefined {
  const phrases = table?.commandInput?.phrases;
  if (!isTableObject(phrases) || !Object.hasOwn(phrases, key)) return undefined;
  const value = phrases[key];
  // An empty translation is a gap in the table, not an intended blank.
  return typeof value === 'string' && value !== '' ? value : undefined;
}

export type TableLoader = () => Promise<unknown>;

export interface Translations {
  /** The merged table of the language; English until the language's table has loaded. */
  tableFor(language: unknown): InterfaceTable;
  /** The phrase in the language, else in English, else the key itself, with its placeholders filled. */
  translate(language: unknown, key: string, values?: PlaceholderValues | null): string;
  isLoaded(language: unknown): boolean;
  /** Loads and merges a language's table once; concurrent calls share the request. */
  load(language: unknown): Promise<InterfaceTable>;
  /** Merges a language document over English and keeps it as that language's table. */
  register(language: LanguageCode, document: unknown): InterfaceTable;
  /** Called whenever a table was added, so views can draw again. */
  subscribe(listener: () => void): () => void;
  /** Grows with every added table (a snapshot value for external-store hooks). */
  revision(): number;
}

export function createTranslations(
  english: unknown,
  loaders: Partial<Record<LanguageCode, TableLoader>> = {},
): Translations {
  if (!isTableObject(english)) throw new Error('The English interface table is not a JSON object');
  const englishTable = english as unknown as InterfaceTable;
  const tables = new Map<LanguageCode, InterfaceTable>([['en', englishTable]]);
  const inflight = new Map<LanguageCode, Promise<InterfaceTable>>();
  const listeners = new Set<() => void>();
  let revision = 0;

  const tableFor = (language: unknown): InterfaceTable =>
    tables.get(normalizeLanguage(language)) ?? englishTable;

  const register = (language: LanguageCode, document: unknown): InterfaceTable => {
    const code = normalizeLanguage(language);
    if (code === 'en') throw new Error('The English table is the base of every language and cannot be replaced');
    if (!isTableObject(document)) throw new Error(`The ${code} interface table is not a JSON object`);
    const merged = mergeTables(english as TableObject, document) as unknown as InterfaceTable;
    tables.set(code, merged);
    revision += 1;
    for (const listener of [...listeners]) listener();
    return merged;
  };

  const load = (language: unknown): Promise<InterfaceTable> => {
    const code = normalizeLanguage(language);
    const ready = tables.get(code);
    if (ready) return Promise.resolve(ready);
    const running = inflight.get(code);
    if (running) return running;
    const loader = loaders[code];
    if (!loader) return Promise.reject(new Error(`No interface table is shipped for ${code}`));
    const pending = loader()
      .then(
        (document) => register(code, document),
        (error: unknown) => {
          const reason = error instanceof Error ? error.message : String(error);
          throw new Error(`Failed to load the ${code} interface table: ${reason}`, { cause: error });
        },
      )
      // A failed load is not remembered, so the next call tries again.
      .finally(() => inflight.delete(code));
    inflight.set(code, pending);
    return pending;
  };

  return {
    tableFor,
    translate(language, key, values) {
      const phrase = phraseIn(tableFor(language), key) ?? phraseIn(englishTable, key) ?? key;
      return fillPlaceholders(phrase, values);
    },
    isLoaded: (language) => tables.has(normalizeLanguage(language)),
    load,
    register,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    revision: () => revision,
  };
}

// English ships inside the application module; every other table is its own
// chunk, fetched when the language is first used.
const LOADERS: Record<Exclude<LanguageCode, 'en'>, TableLoader> = {
  es: () => import('./tables/es.json').then((m) => m.default),
  pt: () => import('./tables/pt.json').then((m) => m.default),
  fr: () => import('./tables/fr.json').then((m) => m.default),
  de: () => import('./tables/de.json').then((m) => m.default),
  ru: () => import('./tables/ru.json').then((m) => m.default),
  uk: () => import('./tables/uk.json').then((m) => m.default),
  ar: () => import('./tables/ar.json').then((m) => m.default),
  hi: () => import('./tables/hi.json').then((m) => m.default),
  zh: () => import('./tables/zh.json').then((m) => m.default),
  ja: () => import('./tables/ja.json').then((m) => m.default),
};

export const translations: Translations = createTranslations(englishDocument, LOADERS);

export const englishTable: InterfaceTable = translations.tableFor('en');

export function tableFor(language: unknown): InterfaceTable {
  return translations.tableFor(language);
}

export function translate(language: unknown, key: string, values?: PlaceholderValues | null): string {
  return translations.translate(language, key, values);
}

export function loadLanguage(language: unknown): Promise<InterfaceTable> {
  return translations.load(language);
}
