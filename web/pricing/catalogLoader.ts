// Loading the catalog and the provider icon map. The transport is passed in,
// so the same logic runs against fakes in tests and the account service live.
import { fromBuiltInCatalog, fromRemoteCatalog, type CatalogModel } from './catalogModel';
import type { ProviderIconMap } from './providers';

export interface ModelsRequestOptions {
  /** False keeps the stored sign-in record on a 401. */
  clearAuthOn401: boolean;
}

export type RequestModels = (options: ModelsRequestOptions) => Promise<unknown>;

export type BuiltInRowsLoader = () => Promise<readonly unknown[]>;

/** The built-in copy, fetched as its own chunk the first time it is needed. */
export const loadBuiltInRows: BuiltInRowsLoader = () =>
  import('./builtInCatalog').then((module) => module.BUILT_IN_CATALOG_ROWS);

export async function builtInCatalog(loadRows: BuiltInRowsLoader = loadBuiltInRows): Promise<CatalogModel[]> {
  return fromBuiltInCatalog(await loadRows());
}

/** The account service's catalog; the built-in one when that fails or lists nothing. */
export async function loadModelCatalog(
  requestModels: RequestModels,
  loadRows: BuiltInRowsLoader = loadBuiltInRows,
  options: ModelsRequestOptions = { clearAuthOn401: true },
): Promise<CatalogModel[]> {
  try {
    const remote = fromRemoteCatalog(await requestModels(options));
    if (remote.length > 0) return remote;
  } catch {
    // The built-in copy stands in for an unreachable catalog.
  }
  return builtInCatalog(loadRows);
}

export interface ProviderIconCache {
  /** The cached map, or one shared request; an empty or failed result is not kept. */
  load(): Promise<ProviderIconMap>;
  cached(): ProviderIconMap | null;
}

export function createProviderIconCache(
  requestModels: RequestModels,
  iconsFrom: (response: unknown) => ProviderIconMap,
): ProviderIconCache {
  let cache: ProviderIconMap | null = null;
  let running: Promise<ProviderIconMap> | null = null;
  return {
    cached: () => cache,
    load() {
      if (cache) return Promise.resolve(cache);
      if (running) return running;
      running = requestModels({ clearAuthOn401: false })
        .then(
          (response) => {
            const icons = iconsFrom(response);
            if (Object.keys(icons).length > 0) cache = icons;
            return icons;
          },
          (): ProviderIconMap => ({}),
        )
        .finally(() => {
          running = null;
        });
      return running;
    },
  };
}
