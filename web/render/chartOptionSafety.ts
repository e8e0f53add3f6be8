// A chart option comes from an answer. The chart library would put some of its
// fields into the page as HTML (tooltip content, formatter texts, extra CSS) or
// fetch addresses from them (image symbols and fills, graphic images, title
// links). This makes a copy without them; everything else is kept as written.

const DROPPED_KEYS = new Set([
  // Formatter texts and functions: HTML in tooltips, and never needed to draw.
  'formatter',
  // Tooltip markup and placement in the page.
  'extraCssText',
  'className',
  'appendTo',
  'appendToBody',
  'enterable',
  // Fetches and navigation.
  'graphic',
  'link',
  'sublink',
  'target',
  'sublinkTarget',
]);

// Keys that would change an object's prototype when copied.
const UNSAFE_KEYS = new Set(['__proto__', 'constructor', 'prototype']);

const IMAGE_ADDRESS = /^\s*image:\/\//i;

function clean(value: unknown, key: string | null, depth: number): unknown {
  if (depth > 64) return undefined;
  if (typeof value === 'function') return undefined;
  if (typeof value === 'string') return IMAGE_ADDRESS.test(value) ? undefined : value;
  if (Array.isArray(value)) {
    return value.map((item) => clean(item, key, depth + 1)).filter((item) => item !== undefined);
  }
  if (typeof value !== 'object' || value === null) return value;
  // Image fills, decals and graphic images: without their image they mean nothing.
  if (Object.hasOwn(value, 'image')) return undefined;

  const copy: Record<string, unknown> = {};
  for (const [name, inner] of Object.entries(value)) {
    if (UNSAFE_KEYS.has(name) || DROPPED_KEYS.has(name)) continue;
    const cleaned = clean(inner, name, depth + 1);
    if (cleaned !== undefined) copy[name] = cleaned;
  }
  // Every tooltip is drawn as canvas text, never as HTML.
  if (key === 'tooltip') copy.renderMode = 'richText';
  return copy;
}

/** The option with everything that could become page markup or an outside fetch removed. */
export function neutraliseChartOption<T extends Record<string, unknown>>(option: T): T {
  const cleaned = clean(option, null, 0);
  return (typeof cleaned === 'object' && cleaned !== null && !Array.isArray(cleaned) ? cleaned : {}) as T;
}
