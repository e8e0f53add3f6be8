// Loading the signed-in user's projects, agents, catalog and settings records,
// and deriving everything the command bar starts from. Pure apart from the
// injected API and wait, so the retry timing runs on a fake clock in tests.
import type { ChatModel } from '../records/targets';
import { configurationLoaded, type LanguageState } from '../i18n/languageState';
import { supportedLanguageOrNull } from '../i18n/languages';
import { builtInCatalog, loadBuiltInRows, type BuiltInRowsLoader } from '../pricing/catalogLoader';
import {
  fromRemoteCatalog,
  preferredDefaultModel,
  providerIconsFrom,
  type CatalogModel,
} from '../pricing/catalogModel';
import type { ProviderIconMap } from '../pricing/providers';
import { isAuthError, isCancellation } from './apiError';
import { buildAgentEntries, buildOrganizations, organizationIdsToRead, type AgentEntry, type Organization } from './agents';
import {
  selectorCode,
  selectorFromCode,
  type AgentStates,
} from './configurationSelectors';
import { agentModelFallback } from './configurationRules';
import type { SettingsApi } from './settingsApi';
import {
  asSettingsRecord,
  consensusPromptOf,
  FAILED_SETTINGS_READ,
  finiteOrNull,
  normalizeAgentIds,
  type SettingsRecord,
  type SettingsRecords,
  type SettingsSnapshot,
} from './settingsRecords';

export const MY_AGENTS_PROJECT = 'My agents';
export const AUTH_RETRY_STEP_MS = 400;
export const AUTH_RETRIES = 2;

export interface ConfigurationDeps {
  api: Pick<SettingsApi, 'authStatus' | 'models' | 'agents' | 'settings'>;
  wait(ms: number): Promise<void>;
  loadRows?: BuiltInRowsLoader;
}

export interface ConfigurationContext {
  /** The current organization before this run. */
  previousOrganizationId: number | null;
  signedIn: boolean;
  language: LanguageState;
  /** Projects that already had a default master model written in this page's life. */
  defaultsWritten: ReadonlySet<number>;
}

export interface LoadedConfiguration {
  organizations: Organization[];
  agents: AgentEntry[];
  catalog: CatalogModel[];
  providerIcons: ProviderIconMap;
  settingsRecords: SettingsRecords;
  /** The organization of step 4: the snapshot's project and the master model's source. */
  defaultOrganizationId: number | null;
  /** A default master model to write for a project that has none. */
  defaultMasterModelWrite: { organizationId: number; metadataId: number } | null;
  masterModelId: string | null;
  language: LanguageState;
  /** The records' `userLanguage` values in project order, to settle the language again at apply time. */
  userLanguages: unknown[];
  pinnedChatIds: unknown[] | null;
  consensusPrompt: string;
  mainSelector: ChatModel;
  currentOrganizationId: number | null;
  clipboardHistory: unknown[] | null;
  agentStates: AgentStates;
  snapshot: SettingsSnapshot;
  persistedSelectorKey: string | null;
}

export type ConfigurationResult =
  | { kind: 'applied'; configuration: LoadedConfiguration }
  /** Authorisation kept failing: the catalog to show while the user signs in again. */
  | { kind: 'logInAgain'; catalog: CatalogModel[]; providerIcons: ProviderIconMap }
  | { kind: 'cancelled' }
  | { kind: 'failed'; error: unknown };

export { agentModelFallback } from './configurationRules';

async function readRecords(
  api: ConfigurationDeps['api'],
  ids: readonly number[],
): Promise<{ records: Record<number, SettingsRecord>; read: Set<number> }> {
  const records: Record<number, SettingsRecord> = {};
  const read = new Set<number>();
  const answers = await Promise.all(
    ids.map((id) =>
      api.settings(id).then(
        (answer) => ({ id, record: asSettingsRecord(answer), ok: true }),
        () => ({ id, record: { ...FAILED_SETTINGS_READ }, ok: false }),
      ),
    ),
  );
  for (const { id, record, ok } of answers) {
    records[id] = record;
    if (ok) read.add(id);
  }
  return { records, read };
}

function masterModelFor(
  organizationId: number | null,
  records: SettingsRecords,
  catalog: readonly CatalogModel[],
  agents: readonly AgentEntry[],
): string | null {
  const stored = organizationId === null ? null : finiteOrNull(records[organizationId]?.masterModelId);
  const model =
    stored !== null ? catalog.find((m) => m.metadataId === stored) : (preferredDefaultModel(catalog) ?? undefined);
  if (model) return model.id;
  return agentModelFallback(organizationId, agents);
}

/** Runs one attempt; throws what the models or agents read threw. */
async function attempt(
  deps: ConfigurationDeps,
  context: ConfigurationContext,
  received: { models?: unknown },
): Promise<LoadedConfiguration> {
  const { api } = deps;
  const modelsAnswer = await api.models();
  received.models = modelsAnswer;
  const agentsAnswer = await api.agents();

  const catalog = fromRemoteCatalog(modelsAnswer);
  const providerIcons = providerIconsFrom(modelsAnswer);
  const organizations = buildOrganizations(agentsAnswer);
  const agents = buildAgentEntries(agentsAnswer, catalog, providerIcons);

  const ids = organizationIdsToRead(organizations, agents);
  const { records, read } = await readRecords(api, ids);
  const ordered = () => ids.map((id) => records[id]);

  // Step 4: the default project, unless the current one could be read.
  const previous = context.previousOrganizationId;
  const defaultOrganizationId =
    previous !== null && read.has(previous)
      ? previous
      : (agents.find((a) => a.organizationName === MY_AGENTS_PROJECT)?.organizationId ?? organizations[0]?.id ?? null);

  // Step 5: a project without a master model gets the preferred default once.
  let defaultMasterModelWrite: LoadedConfiguration['defaultMasterModelWrite'] = null;
  const preferred = preferredDefaultModel(catalog);
  if (
    defaultOrganizationId !== null &&
    finiteOrNull(records[defaultOrganizationId]?.masterModelId) === null &&
    preferred?.metadataId != null
  ) {
    records[defaultOrganizationId] = { ...records[defaultOrganizationId], masterModelId: preferred.metadataId };
    if (!context.defaultsWritten.has(defaultOrganizationId)) {
      defaultMasterModelWrite = { organizationId: defaultOrganizationId, metadataId: preferred.metadataId };
    }
  }
  const masterModelId = masterModelFor(defaultOrganizationId, records, catalog, agents);

  // Step 7.
  const userLanguages = ordered().map((r) => r.userLanguage);
  const language = configurationLoaded(context.language, userLanguages).state;

  // Steps 8, 9, 11.
  const first = ordered()[0];
  const pinnedChatIds = Array.isArray(first?.pinnedChatIds) ? first.pinnedChatIds : null;
  const consensusPrompt = consensusPromptOf(ordered());
  const clipboardHistory = ordered().find((r) => Array.isArray(r.clipboardHistory))?.clipboardHistory ?? null;

  // Step 10.
  const ownCode = defaultOrganizationId === null ? null : finiteOrNull(records[defaultOrganizationId]?.mainSelectorAgentId);
  const code = ownCode ?? ordered().map((r) => finiteOrNull(r.mainSelectorAgentId)).find((c) => c !== null) ?? null;
  const mainSelector = selectorFromCode(code, agents, context.signedIn);
  const currentOrganizationId =
    'organizationId' in mainSelector && typeof mainSelector.organizationId === 'number'
      ? mainSelector.organizationId
      : defaultOrganizationId;

  // Step 12.
  const list = ordered().find((r) => Array.isArray(r.enabledAgentIds))?.enabledAgentIds ?? null;
  const agentStates: Record<string, { enabled: boolean; instruction: string }> = {};
  for (const agent of agents) {
    agentStates[agent.id] = {
      enabled: Array.isArray(list) ? list.includes(agent.agentId) : true,
      instruction: agent.prompt ?? '',
    };
  }

  // Step 13.
  const snapshot: SettingsSnapshot = {
    organizationId: defaultOrganizationId,
    masterModelId,
    consensusPrompt,
    enabledAgentIds: normalizeAgentIds(agents.filter((a) => agentStates[a.id].enabled).map((a) => a.agentId)),
    language: supportedLanguageOrNull(language.interfaceLanguage) ?? context.language.interfaceLanguage,
  };
  const selected = selectorCode(mainSelector);
  return {
    organizations,
    agents,
    catalog,
    providerIcons,
    settingsRecords: records,
    defaultOrganizationId,
    defaultMasterModelWrite,
    masterModelId,
    language,
    userLanguages,
    pinnedChatIds,
    consensusPrompt,
    mainSelector,
    currentOrganizationId,
    clipboardHistory,
    agentStates,
    snapshot,
    persistedSelectorKey:
      currentOrganizationId !== null && selected !== null ? `${currentOrganizationId}:${selected}` : null,
  };
}

/**
 * One configuration run. Authorisation failures of the models or agents read
 * run it again twice, each after a status read and a wait of 400 ms times the
 * run's number; after that the user has to sign in again.
 */
export async function loadConfiguration(
  deps: ConfigurationDeps,
  context: ConfigurationContext,
): Promise<ConfigurationResult> {
  const received: { models?: unknown } = {};
  for (let run = 0; ; run += 1) {
    try {
      return { kind: 'applied', configuration: await attempt(deps, context, received) };
    } catch (error) {
      if (isCancellation(error)) return { kind: 'cancelled' };
      if (!isAuthError(error)) return { kind: 'failed', error };
      if (run >= AUTH_RETRIES) break;
      await deps.api.authStatus().catch(() => undefined);
      await deps.wait(AUTH_RETRY_STEP_MS * (run + 1));
    }
  }
  return { kind: 'logInAgain', ...(await fallbackCatalog(deps, received.models)) };
}

async function fallbackCatalog(
  deps: ConfigurationDeps,
  received: unknown,
): Promise<{ catalog: CatalogModel[]; providerIcons: ProviderIconMap }> {
  const fromReceived = fromRemoteCatalog(received);
  if (fromReceived.length > 0) return { catalog: fromReceived, providerIcons: providerIconsFrom(received) };
  try {
    const answer = await deps.api.models({ clearAuthOn401: false });
    const catalog = fromRemoteCatalog(answer);
    if (catalog.length > 0) return { catalog, providerIcons: providerIconsFrom(answer) };
  } catch {
    // Fall through to the built-in copy.
  }
  return { catalog: await builtInCatalog(deps.loadRows ?? loadBuiltInRows), providerIcons: {} };
}
