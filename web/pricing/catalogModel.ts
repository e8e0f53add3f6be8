// The page's catalog of AI models: built from the account service's models
// answer or from the built-in copy; the lookups other features use are in
// catalogLookup.ts and exported here too.
import {
  providerKey,
  providerToken,
  SBER_ICON_URL,
  staticProviderIcon,
  type ProviderIconMap,
} from './providers';
import type { CatalogModel } from './catalogLookup';

export {
  findCatalogModel,
  modelDescriptionFor,
  modelSlug,
  preferredDefaultModel,
  type CatalogModel,
  type DescribedModel,
} from './catalogLookup';

type Entry = Record<string, unknown>;

const isEntry = (value: unknown): value is Entry =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

const LISTING_FLAGS = ['enabled', 'is_shown', 'isShown', 'is_available', 'isAvailable', 'available'];

/** An entry is hidden when any of its listing flags is exactly false. */
export function isListedModel(entry: unknown): boolean {
  return isEntry(entry) && LISTING_FLAGS.every((flag) => entry[flag] !== false);
}

function firstText(entry: Entry, fields: readonly string[]): string | null {
  for (const field of fields) {
    const value = entry[field];
    if (typeof value === 'string' && value.trim() !== '') return value.trim();
  }
  return null;
}

function isPresent(value: unknown): boolean {
  return value !== undefined && value !== null && value !== '';
}

function firstPresent(entry: Entry, fields: readonly string[]): unknown {
  for (const field of fields) if (isPresent(entry[field])) return entry[field];
  return undefined;
}

function asNumber(value: unknown): number | null {
  if (typeof value === 'number') return Number.isFinite(value) ? value : null;
  if (typeof value === 'string' && value.trim() !== '') {
    const parsed = Number(value);
    return Number.isFinite(parsed) ? parsed : null;
  }
  return null;
}

function asIdText(value: unknown): string | null {
  if (typeof value === 'string' || (typeof value === 'number' && Number.isFinite(value))) {
    const text = String(value).trim();
    return text === '' ? null : text;
  }
  return null;
}

export const ENTRY_ICON_FIELDS = [
  'flagmanAiIconUrl',
  'flagman_ai_icon_url',
  'providerIconUrl',
  'provider_icon_url',
  'iconUrl',
  'icon_url',
] as const;

export function entryIconUrl(entry: Entry): string | null {
  return firstText(entry, ENTRY_ICON_FIELDS);
}

interface ConvertOptions {
  icons: ProviderIconMap;
  /** Provider id for entries that name none (the key of the answer's `models` object). */
  providerIdFallback?: string;
  titleFields: readonly string[];
}

function toCatalogModel(entry: Entry, options: ConvertOptions): CatalogModel | null {
  const id = asIdText(firstPresent(entry, ['modelId', 'model_id', 'id']));
  if (id === null) return null;
  const title = firstText(entry, options.titleFields) ?? id;
  const providerId =
    firstText(entry, ['providerId', 'provider_id', 'provider', 'owned_by']) ?? options.providerIdFallback ?? null;
  const provider = firstText(entry, ['providerDisplayName', 'provider_name', 'displayName']) ?? providerId;

  const key =
    providerKey(providerId) ?? providerKey(provider) ?? providerToken(providerId) ?? providerToken(provider);
  let iconUrl: string | null;
  if (key === 'sber') iconUrl = SBER_ICON_URL;
  else {
    const fromAnswer = key !== null && Object.hasOwn(options.icons, key) ? options.icons[key] : undefined;
    iconUrl = fromAnswer ?? entryIconUrl(entry) ?? staticProviderIcon(key);
  }

  const english = firstText(entry, ['description', 'descriptionEn', 'description_en', 'modelDescription']);
  const russian = firstText(entry, [
    'descriptionRu',
    'description_ru',
    'modelDescriptionRu',
    'ruDescription',
    'descriptionRussian',
  ]);
  const releaseDate = firstText(entry, ['releaseDate']) ?? firstText(entry, ['release_date']);
  const metadata = asNumber(firstPresent(entry, ['metadataId', 'metadata_id', 'aiModelMetadataId']));

  return {
    id,
    metadataId: metadata !== null && metadata > 0 ? metadata : null,
    title,
    provider,
    providerId,
    iconUrl,
    description: english ?? russian,
    descriptionRu: russian,
    releaseDate,
    contextSize: asNumber(
      firstPresent(entry, [
        'contextSize',
        'context_size',
        'contextWindowSize',
        'context_window_size',
        'maxContextTokens',
        'max_context_tokens',
      ]),
    ),
    interactionWeight: asNumber(firstPresent(entry, ['interactionWeight', 'interaction_weight'])),
  };
}

/** One model per id (a later entry's data in the earlier one's place), sorted by title. */
function finishCatalog(models: Iterable<CatalogModel>): CatalogModel[] {
  const byId = new Map<string, CatalogModel>();
  for (const model of models) byId.set(model.id, model);
  return [...byId.values()].sort((a, b) => a.title.localeCompare(b.title));
}

/** Provider key → icon address, from every entry of a models answer that carries one. */
export function providerIconsFrom(response: unknown): ProviderIconMap {
  const icons: Record<string, string> = {};
  if (!isEntry(response)) return icons;

  const take = (entry: Entry) => {
    let key: string | null = null;
    for (const field of [
      'providerId',
      'providerDisplayName',
      'provider',
      'owned_by',
      'title',
      'modelId',
      'model_id',
      'id',
    ]) {
      key = providerKey(entry[field]);
      if (key !== null) break;
    }
    if (key === null) return;
    if (key === 'sber') {
      icons.sber = SBER_ICON_URL;
      return;
    }
    const own = entryIconUrl(entry);
    if (own !== null && !Object.hasOwn(icons, key)) icons[key] = own;
  };

  for (const provider of asList(response.providers)) {
    if (!isEntry(provider)) continue;
    const providerIcon = entryIconUrl(provider);
    const id = firstText(provider, ['providerId', 'id', 'provider']);
    const name = firstText(provider, ['providerDisplayName', 'displayName', 'name']);
    for (const model of asList(provider.models)) {
      if (!isEntry(model)) continue;
      const merged: Entry = { ...model };
      if (firstText(model, ['providerId']) === null && id !== null) merged.providerId = id;
      if (firstText(model, ['providerDisplayName']) === null && name !== null) merged.providerDisplayName = name;
      if (providerIcon !== null) merged.flagmanAiIconUrl = providerIcon;
      take(merged);
    }
  }
  for (const list of [response.data, response.newModels]) {
    for (const entry of asList(list)) if (isEntry(entry)) take(entry);
  }
  for (const [key, list] of modelGroups(response)) {
    for (const entry of list) {
      if (isEntry(entry)) take(firstText(entry, ['providerId']) === null ? { ...entry, providerId: key } : entry);
    }
  }
  return icons;
}

function asList(value: unknown): unknown[] {
  return Array.isArray(value) ? value : [];
}

function modelGroups(response: Entry): Array<[string, unknown[]]> {
  const models = response.models;
  if (!isEntry(models)) return [];
  return Object.entries(models).map(([key, list]) => [key, asList(list)]);
}

/** The catalog from the account service's models answer. */
export function fromRemoteCatalog(response: unknown): CatalogModel[] {
  if (!isEntry(response) && !Array.isArray(response)) return [];
  const answer: Entry = Array.isArray(response) ? { data: response } : response;
  const icons = providerIconsFrom(answer);
  const titleFields = ['title', 'name'];
  const models: CatalogModel[] = [];
  for (const entry of asList(answer.data)) {
    if (!isListedModel(entry)) continue;
    const model = toCatalogModel(entry as Entry, { icons, titleFields });
    if (model) models.push(model);
  }
  for (const [key, list] of modelGroups(answer)) {
    for (const entry of list) {
      if (!isListedModel(entry)) continue;
      const model = toCatalogModel(entry as Entry, { icons, titleFields, providerIdFallback: key });
      if (model) models.push(model);
    }
  }
  return finishCatalog(models);
}

/** The catalog from rows of the built-in copy. */
export function fromBuiltInCatalog(rows: readonly unknown[]): CatalogModel[] {
  const models: CatalogModel[] = [];
  for (const row of rows) {
    if (!isListedModel(row) || asIdText((row as Entry).model_id) === null) continue;
    const entry = row as Entry;
    const model = toCatalogModel(
      {
        ...entry,
        modelId: entry.model_id,
        // The row's own columns come first.
        contextSize: isPresent(entry.max_context_tokens) ? entry.max_context_tokens : entry.contextSize,
        interactionWeight: isPresent(entry.interaction_weight) ? entry.interaction_weight : entry.interactionWeight,
      },
      { icons: {}, titleFields: ['name', 'title'] },
    );
    if (model) models.push(model);
  }
  return finishCatalog(models);
}
