import { config } from '../config';

/**
 * The account service's API root. An absolute http(s) address is used as is
 * minus one trailing slash; any other value is a path on the production
 * origin; blank means the production origin's "/api".
 */
export function resolveApiBase(configured: string | null | undefined, productionOrigin: string): string {
  const value = (configured ?? '').trim();
  if (!value) return `${productionOrigin}/api`;
  if (/^https?:\/\//i.test(value)) return value.endsWith('/') ? value.slice(0, -1) : value;
  return productionOrigin + (value.startsWith('/') ? value : `/${value}`);
}

export const apiBase = resolveApiBase(config.apiBase, config.accountServiceOrigin);
export const productApi = `${apiBase}/pelko-api`;
export const chatMessageApi = `${productApi}/chat-message`;
