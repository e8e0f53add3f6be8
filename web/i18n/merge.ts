// Merging a language's table over the English one, so every language has
// every key even when its document lacks newer texts.

export type TableValue = string | number | boolean | null | TableValue[] | TableObject;
export interface TableObject {
  [key: string]: TableValue;
}

export function isTableObject(value: unknown): value is TableObject {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/**
 * For every English key: two objects merge recursively; otherwise the
 * language's value wins when it is present and not null, else English stays.
 * Lists are taken whole. Keys only the language has are kept after the
 * English ones. Neither input is changed.
 */
export function mergeTables(english: TableObject, language: unknown): TableObject {
  const overlay: TableObject = isTableObject(language) ? language : {};
  const entries: Array<[string, TableValue]> = [];
  for (const key of Object.keys(english)) {
    const base = english[key];
    const own = Object.hasOwn(overlay, key) ? overlay[key] : undefined;
    if (isTableObject(base) && isTableObject(own)) {
      entries.push([key, mergeTables(base, own)]);
    } else if (own !== undefined && own !== null) {
      entries.push([key, own]);
    } else {
      entries.push([key, base]);
    }
  }
  for (const key of Object.keys(overlay)) {
    if (!Object.hasOwn(english, key)) entries.push([key, overlay[key]]);
  }
  // fromEntries defines own properties, so a "__proto__" key stays a plain key.
  return Object.fromEntries(entries);
}
