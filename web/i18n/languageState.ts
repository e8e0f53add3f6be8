import { detectLanguage } from './detectLanguage';
import { normalizeLanguage, supportedLanguageOrNull, type LanguageCode } from './languages';

export const FIRST_MESSAGE_LANGUAGE_KEY = 'pelko:first-message-language:v1';
export const LANGUAGE_DETECTED_EVENT = 'pelko-language-detected';

export interface LanguageState {
  /** The language of every looked-up text. */
  interfaceLanguage: LanguageCode;
  /** The address's "lang" parameter at start, when supported. */
  addressLanguage: LanguageCode | null;
  /** The remembered first-message language. */
  storedLanguage: LanguageCode | null;
  /** The user's own choice in the Settings dialog. */
  explicitLanguage: LanguageCode | null;
  /** Whether a language has been settled, so a first message no longer decides it. */
  decided: boolean;
}

export type LanguageEffect =
  /** Write the code to local storage and raise the language event. */
  | { type: 'store'; language: LanguageCode }
  /** Replace the value of the address's "lang" parameter, without reloading. */
  | { type: 'replaceAddress'; language: LanguageCode }
  /** Save the language as `userLanguage` in the project's settings record. */
  | { type: 'persistUserLanguage'; language: LanguageCode; organizationId: number };

export interface LanguageTransition {
  state: LanguageState;
  effects: LanguageEffect[];
}

const unchanged = (state: LanguageState): LanguageTransition => ({ state, effects: [] });

export function initialLanguageState(addressSearch: string, storedValue: string | null): LanguageState {
  let param: string | null;
  try {
    param = new URLSearchParams(addressSearch).get('lang');
  } catch {
    param = null;
  }
  const addressLanguage = supportedLanguageOrNull(param);
  const storedLanguage = supportedLanguageOrNull(storedValue);
  return {
    interfaceLanguage: addressLanguage ?? storedLanguage ?? 'en',
    addressLanguage,
    storedLanguage,
    explicitLanguage: null,
    decided: addressLanguage !== null || storedLanguage !== null,
  };
}

/** Reads the start state from the page address and local storage; unreadable storage counts as empty. */
export function readInitialLanguageState(
  location: Pick<Location, 'search'>,
  storage: Pick<Storage, 'getItem'> | null | undefined,
): LanguageState {
  let stored: string | null;
  try {
    stored = storage?.getItem(FIRST_MESSAGE_LANGUAGE_KEY) ?? null;
  } catch {
    stored = null;
  }
  return initialLanguageState(location.search, stored);
}

/** A stored language announced by this or another part of the page. */
export function languageDetected(state: LanguageState, language: unknown): LanguageTransition {
  const code = supportedLanguageOrNull(language);
  if (code === null) return unchanged(state);
  if (state.explicitLanguage !== null && state.explicitLanguage !== code) return unchanged(state);
  return { state: { ...state, storedLanguage: code, interfaceLanguage: code }, effects: [] };
}

/** The user picked a language in the Settings dialog; an unsupported code is ignored. */
export function languageChosen(
  state: LanguageState,
  language: unknown,
  addressHasLangParam: boolean,
): LanguageTransition {
  const code = supportedLanguageOrNull(language);
  if (code === null) return unchanged(state);
  const effects: LanguageEffect[] = [{ type: 'store', language: code }];
  if (addressHasLangParam) effects.push({ type: 'replaceAddress', language: code });
  return {
    state: {
      interfaceLanguage: code,
      addressLanguage: code,
      storedLanguage: code,
      explicitLanguage: code,
      decided: true,
    },
    effects,
  };
}

/**
 * The user sent a message. Only the first one, and only while nothing else
 * settled the language, picks the interface language from the text's script.
 */
export function firstMessageSent(
  state: LanguageState,
  text: string,
  organizationId: number | null | undefined,
): LanguageTransition {
  if (text.trim() === '') return unchanged(state);
  if (state.decided || state.explicitLanguage !== null || state.storedLanguage !== null) return unchanged(state);
  const code = detectLanguage(text);
  const effects: LanguageEffect[] = [{ type: 'store', language: code }];
  if (typeof organizationId === 'number' && Number.isFinite(organizationId)) {
    effects.push({ type: 'persistUserLanguage', language: code, organizationId });
  }
  return {
    state: { ...state, decided: true, storedLanguage: code, interfaceLanguage: code },
    effects,
  };
}

/** The projects' settings arrived: the sources in order of precedence, the projects' `userLanguage` last. */
export function configurationLoaded(state: LanguageState, userLanguages: readonly unknown[]): LanguageTransition {
  const fromProjects = userLanguages.map(supportedLanguageOrNull).find((code) => code !== null) ?? null;
  const code = state.explicitLanguage ?? state.addressLanguage ?? state.storedLanguage ?? fromProjects;
  if (code === null) return unchanged(state);
  return { state: { ...state, interfaceLanguage: code, decided: true }, effects: [] };
}

/** Closing the Settings dialog puts back the snapshot's language unless the user chose one. */
export function settingsClosed(state: LanguageState, snapshotLanguage: unknown): LanguageTransition {
  if (state.explicitLanguage !== null) return unchanged(state);
  const code = supportedLanguageOrNull(snapshotLanguage);
  if (code === null) return unchanged(state);
  return { state: { ...state, interfaceLanguage: code }, effects: [] };
}

// ---- effects ----

export interface LanguageEffectEnvironment {
  storage: Pick<Storage, 'setItem'> | null | undefined;
  eventTarget: EventTarget;
  location: Pick<Location, 'href'>;
  history: Pick<History, 'replaceState' | 'state'>;
  /** Writes `userLanguage` to the project's settings record (the account module's PUT). */
  persistUserLanguage?: (language: LanguageCode, organizationId: number) => Promise<unknown>;
}

/** Remembers the language for the next start and tells the rest of the page about it. */
export function storeLanguage(
  storage: Pick<Storage, 'setItem'> | null | undefined,
  eventTarget: EventTarget,
  code: LanguageCode,
): void {
  const language = normalizeLanguage(code);
  try {
    storage?.setItem(FIRST_MESSAGE_LANGUAGE_KEY, language);
  } catch (error) {
    // Storage full or disabled: this page still switches, only the next start forgets.
    console.warn('[Pelko] Failed to store interface language:', error);
  }
  eventTarget.dispatchEvent(new CustomEvent(LANGUAGE_DETECTED_EVENT, { detail: { language } }));
}

/** Sets the address's "lang" parameter to `code` in place; an address without one is left alone. */
export function replaceAddressLanguage(
  location: Pick<Location, 'href'>,
  history: Pick<History, 'replaceState' | 'state'>,
  code: LanguageCode,
): void {
  const url = new URL(location.href);
  if (!url.searchParams.has('lang')) return;
  url.searchParams.set('lang', code);
  history.replaceState(history.state, '', url.toString());
}

export function runLanguageEffects(effects: readonly LanguageEffect[], env: LanguageEffectEnvironment): void {
  for (const effect of effects) {
    switch (effect.type) {
      case 'store':
        storeLanguage(env.storage, env.eventTarget, effect.language);
        break;
      case 'replaceAddress':
        try {
          replaceAddressLanguage(env.location, env.history, effect.language);
        } catch (error) {
          console.warn('[Pelko] Failed to update the address language:', error);
        }
        break;
      case 'persistUserLanguage':
        if (env.persistUserLanguage) {
          const persist = env.persistUserLanguage;
          const { language, organizationId } = effect;
          Promise.resolve()
            .then(() => persist(language, organizationId))
            .catch((error: unknown) => {
              console.warn('[CommandInput] Failed to persist Pelko language:', error);
            });
        }
        break;
    }
  }
}

/** Listens to the language event; the handler receives the announced code as sent. */
export function listenLanguageDetected(eventTarget: EventTarget, handler: (language: unknown) => void): () => void {
  const listener = (event: Event) => {
    const detail = (event as CustomEvent<{ language?: unknown } | null>).detail;
    handler(detail?.language);
  };
  eventTarget.addEventListener(LANGUAGE_DETECTED_EVENT, listener);
  return () => eventTarget.removeEventListener(LANGUAGE_DETECTED_EVENT, listener);
}
