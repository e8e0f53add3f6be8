// Ids that make a retried or duplicated request recognisable: the same purpose
// and inputs give the same UUID-shaped id on every run and device.

const FNV_PRIME = 16777619;
const SEEDS = [2166136261, 16777619, 2654435769, 2246822507] as const;

function fnv1a(text: string, seed: number): number {
  let hash = seed >>> 0;
  for (let i = 0; i < text.length; i += 1) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, FNV_PRIME) >>> 0;
  }
  return hash >>> 0;
}

const hex8 = (value: number) => value.toString(16).padStart(8, '0');

export function stableRequestId(purpose: string, ...parts: unknown[]): string {
  const source = [purpose, ...parts].map((part) => (part === undefined || part === null ? '' : String(part))).join('');
  const digits = SEEDS.map((seed) => hex8(fnv1a(source, seed))).join('');
  const variant = ((parseInt(digits.slice(16, 18), 16) & 63) | 128).toString(16).padStart(2, '0');
  return [
    digits.slice(0, 8),
    digits.slice(8, 12),
    `5${digits.slice(13, 16)}`,
    `${variant}${digits.slice(18, 20)}`,
    digits.slice(20, 32),
  ].join('-');
}
