// The eleven interface languages, in the order the language selection shows them.

export interface LanguageInfo {
  readonly code: LanguageCode;
  /** The language's name in itself. */
  readonly ownName: string;
  readonly shortLabel: string;
  /** Locale for dates and relative times. */
  readonly locale: string;
}

export const LANGUAGE_CODES = ['en', 'es', 'pt', 'fr', 'de', 'ru', 'uk', 'ar', 'hi', 'zh', 'ja'] as const;

export type LanguageCode = (typeof LANGUAGE_CODES)[number];

export const DEFAULT_LANGUAGE: LanguageCode = 'en';

export const LANGUAGES: readonly LanguageInfo[] = [
  { code: 'en', ownName: 'English', shortLabel: 'EN', locale: 'en-US' },
  { code: 'es', ownName: 'Español', shortLabel: 'ES', locale: 'es-ES' },
  { code: 'pt', ownName: 'Português', shortLabel: 'PT', locale: 'pt-PT' },
  { code: 'fr', ownName: 'Français', shortLabel: 'FR', locale: 'fr-FR' },
  { code: 'de', ownName: 'Deutsch', shortLabel: 'DE', locale: 'de-DE' },
  { code: 'ru', ownName: 'Русский', shortLabel: 'RU', locale: 'ru-RU' },
  { code: 'uk', ownName: 'Українська', shortLabel: 'UK', locale: 'uk-UA' },
  { code: 'ar', ownName: 'العربية', shortLabel: 'AR', locale: 'ar' },
  { code: 'hi', ownName: 'हिन्दी', shortLabel: 'HI', locale: 'hi-IN' },
  { code: 'zh', ownName: '中文', shortLabel: 'ZH', locale: 'zh-CN' },
  { code: 'ja', ownName: '日本語', shortLabel: 'JA', locale: 'ja-JP' },
];

const BY_CODE: ReadonlyMap<string, LanguageInfo> = new Map(LANGUAGES.map((l) => [l.code, l]));

/** True when the lower-cased form of `code` is one of the eleven codes. */
export function isSupportedLanguage(code: unknown): boolean {
  return typeof code === 'string' && BY_CODE.has(code.toLowerCase());
}

/** The lower-cased code when supported, else English. */
export function normalizeLanguage(code: unknown): LanguageCode {
  return isSupportedLanguage(code) ? ((code as string).toLowerCase() as LanguageCode) : DEFAULT_LANGUAGE;
}

/** The lower-cased code when supported, else null (for sources that may hold no language). */
export function supportedLanguageOrNull(code: unknown): LanguageCode | null {
  return isSupportedLanguage(code) ? ((code as string).toLowerCase() as LanguageCode) : null;
}

export function languageInfo(code: unknown): LanguageInfo {
  return BY_CODE.get(normalizeLanguage(code)) as LanguageInfo;
}

export function localeFor(code: unknown): string {
  return languageInfo(code).locale;
}

/** The entry text of the language selection: short label, " · ", own name. */
export function languageOptionLabel(code: unknown): string {
  const info = languageInfo(code);
  return `${info.shortLabel} · ${info.ownName}`;
}
