// The model providers the product knows by name, how any provider or model
// text maps to one of them, and which icon stands for each.
import { config } from '../config';
import { BUNDLED_ICON_URLS, SBER_ICON_URL, STATIC_ICON_FILES } from './staticProviderIcons';

export interface ProviderInfo {
  readonly id: string;
  readonly name: string;
  readonly aliases: readonly string[];
}

export const PROVIDERS: readonly ProviderInfo[] = [
  { id: 'openai', name: 'OpenAI (ChatGPT)', aliases: ['openai', 'chatgpt', 'gpt'] },
  { id: 'google', name: 'Google (Gemini)', aliases: ['google', 'gemini'] },
  { id: 'xai', name: 'xAI (Grok)', aliases: ['xai', 'grok'] },
  { id: 'anthropic', name: 'Anthropic (Claude)', aliases: ['anthropic', 'claude'] },
  { id: 'cohere', name: 'Cohere (Command)', aliases: ['cohere', 'command'] },
  { id: 'deepseek', name: 'DeepSeek (DeepSeek)', aliases: ['deepseek'] },
  { id: 'meta', name: 'Meta (LLaMA)', aliases: ['meta', 'llama', 'llamaai'] },
  { id: 'moonshot', name: 'Moonshot AI (Kimi)', aliases: ['moonshot', 'moonshotai', 'kimi'] },
  { id: 'alibaba', name: 'Alibaba (Qwen)', aliases: ['alibaba', 'qwen'] },
  { id: 'yandex', name: 'Yandex (YandexGPT)', aliases: ['yandex', 'yandexgpt'] },
  { id: 'sber', name: 'Sber (GigaChat)', aliases: ['sber', 'gigachat'] },
];

/** Provider key → icon address. */
export type ProviderIconMap = Readonly<Record<string, string>>;

// Every id and alias in table order, each provider's id before its aliases.
const NAMES_IN_ORDER: ReadonlyArray<readonly [name: string, id: string]> = PROVIDERS.flatMap((p) =>
  [p.id, ...p.aliases].map((name) => [name, p.id] as const),
);
const EXACT = new Map(NAMES_IN_ORDER.map(([name, id]) => [name, id]));

/** Lower-case letters and digits only; null when nothing is left. */
export function providerToken(text: unknown): string | null {
  if (typeof text !== 'string') return null;
  const token = text.trim().toLowerCase().replace(/[^a-z0-9]/g, '');
  return token === '' ? null : token;
}

/** The known provider a text names, exactly or by containing one of its names. */
export function providerKey(text: unknown): string | null {
  const token = providerToken(text);
  if (token === null) return null;
  const exact = EXACT.get(token);
  if (exact) return exact;
  for (const [name, id] of NAMES_IN_ORDER) if (token.includes(name)) return id;
  return null;
}

/**
 * The icon that ships for a provider key. With a remote icon base configured
 * at build time the icon set's folder there is used instead of the bundled copy.
 */
export function staticProviderIcon(key: string | null | undefined, remoteBase = config.providerIconBase): string | null {
  if (!key) return null;
  if (key === 'sber') return SBER_ICON_URL;
  const file = STATIC_ICON_FILES[key];
  if (!file) return null;
  if (remoteBase) return remoteBase.endsWith('/') ? remoteBase + file : `${remoteBase}/${file}`;
  return BUNDLED_ICON_URLS[file] ?? null;
}

export { SBER_ICON_URL };

/** The icon for a provider text; null lets the caller show a generic icon. */
export function providerIconFor(provider: unknown, icons: ProviderIconMap = {}): string | null {
  const key = providerKey(provider) ?? providerToken(provider) ?? (typeof provider === 'string' ? provider : null);
  if (!key) return null;
  if (key === 'sber') return SBER_ICON_URL;
  return (Object.hasOwn(icons, key) ? icons[key] : undefined) ?? staticProviderIcon(key);
}

/** The provider table's display name for a key, for lists of providers. */
export function providerName(key: string): string | null {
  return PROVIDERS.find((p) => p.id === key)?.name ?? null;
}
