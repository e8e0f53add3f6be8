// What the Roundtable card draws, apart from the round itself, so that the
// card does not bring the round's code into the first load.

export const NO_PROMPT = 'No prompt configured yet.';

/** Chips of the Roundtable card: by organization name, then name, then id, case-insensitively. */
export function sortedChips<T extends { id: number | string; name: string; organizationName?: string }>(list: readonly T[]): T[] {
  const key = (v: unknown) => String(v ?? '').toLowerCase();
  return [...list].sort(
    (a, b) =>
      key(a.organizationName).localeCompare(key(b.organizationName)) ||
      key(a.name).localeCompare(key(b.name)) ||
      key(a.id).localeCompare(key(b.id)),
  );
}
