import { describe, expect, it } from 'vitest';
import { BUILT_IN_CATALOG_ROWS } from './builtInCatalog';
import {
  findCatalogModel,
  fromBuiltInCatalog,
  fromRemoteCatalog,
  modelDescriptionFor,
  modelSlug,
  preferredDefaultModel,
  providerIconsFrom,
  type CatalogModel,
} from './catalogModel';
import { providerIconFor, providerKey, SBER_ICON_URL, staticProviderIcon } from './providers';

const model = (fields: Partial<CatalogModel> & { id: string }): CatalogModel => ({
  metadataId: null,
  title: fields.id,
  provider: null,
  providerId: null,
  iconUrl: null,
  description: null,
  descriptionRu: null,
  releaseDate: null,
  contextSize: null,
  interactionWeight: null,
  ...fields,
});

describe('fromRemoteCatalog', () => {
  it('drops unlisted entries and keeps one model per id with the later data in the earlier place', () => {
    const catalog = fromRemoteCatalog({
      data: [
        { modelId: 'b-model', title: 'Beta', interactionWeight: 1 },
        { modelId: 'hidden-1', title: 'Hidden', enabled: false },
        { modelId: 'hidden-2', title: 'Hidden', isShown: false },
        { modelId: 'hidden-3', title: 'Hidden', available: false },
        { title: 'No id' },
        { modelId: 'b-model', title: 'Beta 2', interactionWeight: 7 },
      ],
      models: { anthropic: [{ model_id: ' a-model ', name: 'Alpha', metadata_id: 12 }] },
    });
    expect(catalog.map((m) => [m.id, m.title, m.interactionWeight])).toEqual([
      ['a-model', 'Alpha', null],
      ['b-model', 'Beta 2', 7],
    ]);
    expect(catalog[0]).toMatchObject({ providerId: 'anthropic', provider: 'anthropic', metadataId: 12 });
  });

  it('reads the field variants and keeps metadata ids only when positive', () => {
    const [entry] = fromRemoteCatalog({
      data: [
        {
          id: 42,
          name: 'Forty Two',
          owned_by: 'OpenAI',
          provider_name: 'OpenAI Inc',
          descriptionRu: 'Описание',
          release_date: '2025-01-02',
          context_window_size: 1000,
          interaction_weight: 3,
          aiModelMetadataId: -4,
        },
      ],
    });
    expect(entry).toMatchObject({
      id: '42',
      title: 'Forty Two',
      providerId: 'OpenAI',
      provider: 'OpenAI Inc',
      description: 'Описание',
      descriptionRu: 'Описание',
      releaseDate: '2025-01-02',
      contextSize: 1000,
      interactionWeight: 3,
      metadataId: null,
      iconUrl: staticProviderIcon('openai'),
    });
  });

  it('prefers the answer icon for a provider, then the entry icon, then the static one; sber is always ours', () => {
    const answer = {
      providers: [{ id: 'google', models: [{ modelId: 'g1' }], iconUrl: 'https://cdn.example/google.svg' }],
      data: [
        { modelId: 'g2', title: 'Gemini X', provider: 'Google', iconUrl: 'https://cdn.example/own.svg' },
        { modelId: 'c1', title: 'Claude', provider: 'Anthropic', icon_url: 'https://cdn.example/claude.svg' },
        { modelId: 's1', title: 'GigaChat', provider: 'Sber', iconUrl: 'https://cdn.example/sber.svg' },
        { modelId: 'x1', title: 'Unknown', provider: 'Acme' },
      ],
    };
    expect(providerIconsFrom(answer)).toEqual({
      google: 'https://cdn.example/google.svg',
      anthropic: 'https://cdn.example/claude.svg',
      sber: SBER_ICON_URL,
    });
    const icons = Object.fromEntries(fromRemoteCatalog(answer).map((m) => [m.id, m.iconUrl]));
    expect(icons).toEqual({
      g2: 'https://cdn.example/google.svg',
      c1: 'https://cdn.example/claude.svg',
      s1: SBER_ICON_URL,
      x1: null,
    });
  });

  it('reads nothing from an answer that is not a catalog', () => {
    expect(fromRemoteCatalog(null)).toEqual([]);
    expect(fromRemoteCatalog('models')).toEqual([]);
    expect(fromRemoteCatalog({ data: 'x', models: [] })).toEqual([]);
  });
});

describe('the built-in catalog', () => {
  const catalog = fromBuiltInCatalog(BUILT_IN_CATALOG_ROWS);

  it('has 44 rows of which the 23 enabled and available ones survive, sorted by title', () => {
    expect(BUILT_IN_CATALOG_ROWS).toHaveLength(44);
    expect(catalog).toHaveLength(23);
    const titles = catalog.map((m) => m.title);
    expect(titles).toEqual([...titles].sort((a, b) => a.localeCompare(b)));
    expect(catalog.every((m) => m.metadataId === null)).toBe(true);
  });

  it('trims the stored tab off DeepSeek-R1 and reads the row columns', () => {
    expect(catalog.find((m) => m.id === 'deepseek-r1')).toMatchObject({
      title: 'DeepSeek-R1',
      provider: 'DeepSeek',
      contextSize: 128000,
      interactionWeight: 2,
      releaseDate: '2025-01-20',
    });
    expect(catalog.find((m) => m.id === 'claude-haiku-4-5')?.contextSize).toBeNull();
    expect(catalog.find((m) => m.id === 'GigaChat 2 Max')?.iconUrl).toBe(SBER_ICON_URL);
  });

  it('leads with gpt-5.2-pro', () => {
    expect(preferredDefaultModel(catalog)?.id).toBe('gpt-5.2-pro');
  });
});

describe('preferredDefaultModel', () => {
  it.each([
    [['GPT-5.2', 'GPT-5.2 Pro', 'gpt-5'], 'GPT-5.2 Pro'],
    [['gpt-5-mini', 'GPT 5.2'], 'GPT 5.2'],
    [['gpt-5', 'gpt 5.1 codex max'], 'gpt 5.1 codex max'],
    [['gpt-5-mini', 'gpt\u20115.2'], 'gpt\u20115.2'],
    [['gpt-4o', 'gpt-5.22'], 'gpt-5.22'],
    [['gpt-4o', 'gpt-50', 'claude'], null],
  ])('%j picks %s', (titles, expected) => {
    const catalog = titles.map((title, i) => model({ id: `m${i}`, title }));
    expect(preferredDefaultModel(catalog)?.title ?? null).toBe(expected);
  });
});

describe('catalog lookup', () => {
  it.each([
    ['  GPT 5 Mini ', 'gpt-5-mini'],
    ['Llama_3 70b', 'llama-3-70b'],
    ['--Grok 4.20!--', 'grok-4.20'],
    ['a -- b', 'a-b'],
  ])('slug of %j is %s', (text, slug) => {
    expect(modelSlug(text)).toBe(slug);
  });

  it('finds a model by the slug of its id or title, the first in catalog order winning', () => {
    const catalog = [
      model({ id: 'gpt-5-mini', title: 'Gpt 5 Mini' }),
      model({ id: 'other', title: 'GPT-5 mini' }),
      model({ id: 'Llama 3 70b', title: 'Meta Llama' }),
    ];
    expect(findCatalogModel('GPT 5 Mini', catalog)?.id).toBe('gpt-5-mini');
    expect(findCatalogModel('llama-3-70b', catalog)?.id).toBe('Llama 3 70b');
    expect(findCatalogModel('   ', catalog)).toBeNull();
    expect(findCatalogModel('unknown', catalog)).toBeNull();
  });

  it('describes a model in Russian first for "ru", falling back each way', () => {
    expect(modelDescriptionFor({ description: 'EN', descriptionRu: 'RU' }, 'ru')).toBe('RU');
    expect(modelDescriptionFor({ description: 'EN', descriptionRu: 'RU' }, 'de')).toBe('EN');
    expect(modelDescriptionFor({ modelDescriptionRu: 'RU' }, 'en')).toBe('RU');
    expect(modelDescriptionFor(null, 'en')).toBeNull();
  });
});

describe('provider keys and icons', () => {
  it.each([
    ['Moonshot AI', 'moonshot'],
    ['OpenAI', 'openai'],
    ['Meta-Llama', 'meta'],
    ['yandexgptlite', 'openai'],
    ['YandexGPT', 'yandex'],
    ['GigaChat', 'sber'],
    ['Mistral', null],
    ['  ', null],
  ])('providerKey(%j) is %s', (text, key) => {
    expect(providerKey(text)).toBe(key);
  });

  it('finds icons by key, then by token, and uses the bundled copies offline', () => {
    expect(providerIconFor('Mistral')).toBe(staticProviderIcon('mistral'));
    expect(staticProviderIcon('mistral', '')).toContain('mistral.svg');
    expect(providerIconFor('Anthropic', { anthropic: 'https://cdn.example/a.svg' })).toBe('https://cdn.example/a.svg');
    expect(providerIconFor('Sber', { sber: 'https://cdn.example/s.svg' })).toBe(SBER_ICON_URL);
    expect(providerIconFor('Acme')).toBeNull();
    expect(staticProviderIcon('xai', 'https://cdn.example/icons')).toBe('https://cdn.example/icons/grok.svg');
  });
});
