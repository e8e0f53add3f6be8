// The lookups other features make in the page's catalog of AI models. The
// building of the catalog (catalogModel.ts) loads with the catalog itself.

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
