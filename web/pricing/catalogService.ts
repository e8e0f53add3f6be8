// The catalog and the provider icon map against the account service.
import { productApi } from '../account/apiBase';
import { requestJson } from '../account/apiClient';
import { createProviderIconCache, loadModelCatalog as loadCatalogWith, type RequestModels } from './catalogLoader';
import { providerIconsFrom, type CatalogModel } from './catalogModel';
import type { ProviderIconMap } from './providers';

const requestModels: RequestModels = (options) => requestJson(`${productApi}/models`, {}, options);

/** The service's catalog, else the built-in copy. */
export function loadModelCatalog(): Promise<CatalogModel[]> {
  return loadCatalogWith(requestModels);
}

const iconCache = createProviderIconCache(requestModels, providerIconsFrom);

/** The provider icon map, asked for once per page life once it has succeeded. */
export function loadProviderIcons(): Promise<ProviderIconMap> {
  return iconCache.load();
}
