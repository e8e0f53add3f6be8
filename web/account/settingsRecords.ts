// The per-project settings record kept by the account service, and the
// snapshot the Settings dialog puts back on close.
import type { LanguageCode } from '../i18n/languages';

export interface SettingsRecord {
  masterModelId?: number | null;
  mainSelectorAgentId?: number | null;
  enabledAgentIds?: number[] | null;
  userLanguage?: string | null;
  consensusPrompt?: string | null;
  clipboardHistory?: unknown[] | null;
  pinnedChatIds?: string[] | null;
  [field: string]: unknown;
}

/** Organization id → its record as last read or written. */
export type SettingsRecords = Readonly<Record<number, SettingsRecord>>;

export const FAILED_SETTINGS_READ: SettingsRecord = Object.freeze({ masterModelId: null });

export const DEFAULT_CONSENSUS_PROMPT =
  'You are the captain of the discussion. Evaluate all participants\u2019 opinions, synthesize the key arguments, form your own judgment, and deliver one clear, final, and balanced decision. Respond in the same language as the user and put html presentation based on your final conclusion.';

export function asSettingsRecord(answer: unknown): SettingsRecord {
  return typeof answer === 'object' && answer !== null && !Array.isArray(answer) ? { ...(answer as SettingsRecord) } : {};
}

/** Sorted, de-duplicated positive integers. */
export function normalizeAgentIds(values: unknown): number[] {
  if (!Array.isArray(values)) return [];
  const ids = values.filter((v): v is number => typeof v === 'number' && Number.isInteger(v) && v > 0);
  return [...new Set(ids)].sort((a, b) => a - b);
}

export function finiteOrNull(value: unknown): number | null {
  return typeof value === 'number' && Number.isFinite(value) ? value : null;
}

export interface SettingsSnapshot {
  organizationId: number | null;
  masterModelId: string | null;
  consensusPrompt: string;
  enabledAgentIds: number[];
  language: LanguageCode;
}

/** The first non-blank consensus prompt among the records, else the default. */
export function consensusPromptOf(records: readonly SettingsRecord[]): string {
  for (const record of records) {
    if (typeof record.consensusPrompt === 'string' && record.consensusPrompt.trim() !== '') return record.consensusPrompt;
  }
  return DEFAULT_CONSENSUS_PROMPT;
}

/** Copy of `records` with one record's fields replaced. */
export function withRecordFields(
  records: SettingsRecords,
  organizationId: number,
  fields: Partial<SettingsRecord>,
): SettingsRecords {
  return { ...records, [organizationId]: { ...(records[organizationId] ?? {}), ...fields } };
}
