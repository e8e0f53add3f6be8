// The Roundtable's local records: last chosen participants, which Roundtables
// were started, and how.
import type { StorageLike } from './effects';

export const ROUNDTABLE_SELECTED_AGENTS_KEY = 'pelko:pelko:roundtable:selected-agents:v1';
export const ROUNDTABLE_STARTED_KEY = 'pelko:pelko:roundtable:started:v1';
export const ROUNDTABLE_MODE_KEY = 'pelko:pelko:roundtable:mode:v1';
export const ROUNDTABLE_STARTED_LIMIT = 500;

export type RoundtableMode = 'final' | 'separate';

function readJson(storage: StorageLike, key: string): unknown {
  try {
    return JSON.parse(storage.getItem(key) ?? 'null');
  } catch {
    return null;
  }
}

function writeJson(storage: StorageLike, key: string, value: unknown): void {
  try {
    storage.setItem(key, JSON.stringify(value));
  } catch {
    // Only a convenience; the choice stays for this page life.
  }
}

export function loadSelectedAgents(storage: StorageLike): string[] {
  const value = readJson(storage, ROUNDTABLE_SELECTED_AGENTS_KEY);
  return Array.isArray(value) ? value.filter((id): id is string => typeof id === 'string') : [];
}

export function saveSelectedAgents(storage: StorageLike, ids: readonly string[]): void {
  writeJson(storage, ROUNDTABLE_SELECTED_AGENTS_KEY, ids);
}

export function loadStartedRoundtables(storage: StorageLike): string[] {
  const value = readJson(storage, ROUNDTABLE_STARTED_KEY);
  return Array.isArray(value) ? value.map(String) : [];
}

/** Adds the ids (as text) and keeps the last 500 insertions. */
export function markRoundtablesStarted(storage: StorageLike, ids: ReadonlyArray<string | number>): string[] {
  const started = loadStartedRoundtables(storage);
  for (const id of ids) {
    const text = String(id);
    const at = started.indexOf(text);
    if (at >= 0) started.splice(at, 1);
    started.push(text);
  }
  const kept = started.slice(-ROUNDTABLE_STARTED_LIMIT);
  writeJson(storage, ROUNDTABLE_STARTED_KEY, kept);
  return kept;
}

export function loadRoundtableModes(storage: StorageLike): Record<string, RoundtableMode> {
  const value = readJson(storage, ROUNDTABLE_MODE_KEY);
  const modes: Record<string, RoundtableMode> = {};
  if (value && typeof value === 'object' && !Array.isArray(value)) {
    for (const [id, mode] of Object.entries(value)) {
      if (mode === 'final' || mode === 'separate') modes[id] = mode;
    }
  }
  return modes;
}

export function saveRoundtableMode(
  storage: StorageLike,
  ids: ReadonlyArray<string | number>,
  mode: RoundtableMode,
): void {
  const modes = loadRoundtableModes(storage);
  for (const id of ids) modes[String(id)] = mode;
  writeJson(storage, ROUNDTABLE_MODE_KEY, modes);
}
