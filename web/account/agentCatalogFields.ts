// The catalog fields of an agent entry, refreshed whenever its settings are
// read again; apart from the building of entries, which comes with the
// configuration load.
import { findCatalogModel, type CatalogModel } from '../pricing/catalogLookup';
import { providerKey, providerToken, SBER_ICON_URL, staticProviderIcon, type ProviderIconMap } from '../pricing/providers';
import type { AgentEntry } from './agents';

function agentIcon(providerId: string | null, icons: ProviderIconMap): string | undefined {
  if (!providerId) return undefined;
  const key = providerKey(providerId) ?? providerToken(providerId);
  if (!key) return undefined;
  if (key === 'sber') return SBER_ICON_URL;
  return (Object.hasOwn(icons, key) ? icons[key] : undefined) ?? staticProviderIcon(key) ?? undefined;
}

/** The entry's catalog fields, taken anew from its model. */
export function withCatalogFields(
  entry: AgentEntry,
  catalog: readonly CatalogModel[],
  icons: ProviderIconMap = {},
): AgentEntry {
  const model = entry.backendModel ? findCatalogModel(entry.backendModel, catalog) : null;
  return {
    ...entry,
    iconUrl: agentIcon(entry.providerId, icons),
    modelTitle: model?.title ?? entry.backendModel,
    modelDescription: model?.description ?? null,
    modelDescriptionRu: model?.descriptionRu ?? null,
    interactionWeight: model?.interactionWeight ?? entry.ownInteractionWeight,
  };
}
