// The page's catalog of AI models: built from the account service's models
// answer or from the built-in copy, plus the lookups other features use.
import {
  providerKey,
  providerToken,
  SBER_ICON_URL,
  staticProviderIcon,
  type ProviderIconMap,
} from './providers';

export interface CatalogModel {
  id: string;
  metadataId: number | null;
  title: string;
  provider: string | null;
  providerId: string | null;
  iconUrl: string | null;
  description: string | null;
  descriptionRu: string | null;
  releaseDate: string | null;
  contextSize: number | null;
  interactionWeight: number | null;
}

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

const DEFAULT_MODEL_PATTERNS = [
  /(^|[^a-z0-9])gpt[\s._-]*5[\s._-]*2[\s._-]*pro($|[^a-z0-9])/,
  /(^|[^a-z0-9])gpt[\s._-]*5[\s._-]*2($|[^a-z0-9])/,
  /(^|[^a-z0-9])gpt[\s._-]*5[\s._-]*1[\s._-]*codex[\s._-]*max($|[^a-z0-9])/,
  /(^|[^a-z0-9])gpt[\s._-]*5($|[^a-z0-9])/,
];

function matchText(model: CatalogModel): string {
  return [model.id, model.title, model.provider ?? '']
    .join(' ')
    .toLowerCase()
    .replace(/[\u2010-\u2015]/g, '-');
}

/** The model the product leads with when nothing else is chosen. */
export function preferredDefaultModel(catalog: readonly CatalogModel[]): CatalogModel | null {
  const texts = catalog.map(matchText);
  for (const pattern of DEFAULT_MODEL_PATTERNS) {
    const at = texts.findIndex((text) => pattern.test(text));
    if (at !== -1) return catalog[at];
  }
  return null;
}

export function modelSlug(text: unknown): string {
  if (typeof text !== 'string') return '';
  return text
    .trim()
    .toLowerCase()
    .replace(/[\s_]+/g, '-')
    .replace(/[^a-z0-9.-]/g, '')
    .replace(/-+/g, '-')
    .replace(/^-+|-+$/g, '');
}

const INDEXES = new WeakMap<readonly CatalogModel[], Map<string, CatalogModel>>();

function catalogIndex(catalog: readonly CatalogModel[]): Map<string, CatalogModel> {
  let index = INDEXES.get(catalog);
  if (!index) {
    index = new Map();
    for (const model of catalog) {
      for (const slug of [modelSlug(model.id), modelSlug(model.title)]) {
        if (slug !== '' && !index.has(slug)) index.set(slug, model);
      }
    }
    INDEXES.set(catalog, index);
  }
  return index;
}

export function findCatalogModel(name: unknown, catalog: readonly CatalogModel[]): CatalogModel | null {
  const slug = modelSlug(name);
  if (slug === '') return null;
  return catalogIndex(catalog).get(slug) ?? null;
}

export interface DescribedModel {
  description?: string | null;
  descriptionRu?: string | null;
  modelDescription?: string | null;
  modelDescriptionRu?: string | null;
}

/** The description in Russian for "ru", else in English, each falling back to the other. */
export function modelDescriptionFor(model: DescribedModel | null | undefined, language: unknown): string | null {
  if (!model) return null;
  const clean = (value: string | null | undefined) => (typeof value === 'string' && value.trim() ? value.trim() : null);
  const english = clean(model.description) ?? clean(model.modelDescription);
  const russian = clean(model.descriptionRu) ?? clean(model.modelDescriptionRu);
  return language === 'ru' ? (russian ?? english) : (english ?? russian);
}
