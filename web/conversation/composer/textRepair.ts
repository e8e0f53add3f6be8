// Text files are re-encoded as UTF-8 before upload. Files from older Windows
// tools arrive as Windows-1251, and some were once mis-decoded and saved
// again; both are turned back into readable text by trying each reading and
// keeping the one that looks most like language.

export const TEXT_REPAIR_LIMIT_BYTES = 5 * 1024 * 1024;

// Windows-1251, bytes 0x80-0xFF (0x98 is unassigned and decodes to U+0098).
const CP1251_HIGH =
  '\u0402\u0403\u201A\u0453\u201E\u2026\u2020\u2021\u20AC\u2030\u0409\u2039\u040A\u040C\u040B\u040F' +
  '\u0452\u2018\u2019\u201C\u201D\u2022\u2013\u2014\u0098\u2122\u0459\u203A\u045A\u045C\u045B\u045F' +
  '\u00A0\u040E\u045E\u0408\u00A4\u0490\u00A6\u00A7\u0401\u00A9\u0404\u00AB\u00AC\u00AD\u00AE\u0407' +
  '\u00B0\u00B1\u0406\u0456\u0491\u00B5\u00B6\u00B7\u0451\u2116\u0454\u00BB\u0458\u0405\u0455\u0457' +
  Array.from({ length: 64 }, (_, i) => String.fromCharCode(0x0410 + i)).join('');

const CP1251_BYTE_OF = new Map<string, number>(Array.from(CP1251_HIGH, (char, i) => [char, 0x80 + i]));

export function decodeWindows1251(bytes: Uint8Array): string {
  let text = '';
  for (const byte of bytes) text += byte < 0x80 ? String.fromCharCode(byte) : CP1251_HIGH[byte - 0x80];
  return text;
}

export function decodeUtf8(bytes: Uint8Array): string {
  return new TextDecoder('utf-8').decode(bytes);
}

function strictUtf8(bytes: Uint8Array): string | null {
  try {
    return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch {
    return null;
  }
}

/** The text's characters as Windows-1251 bytes; null when one has no such byte. */
function asWindows1251Bytes(text: string): Uint8Array | null {
  const bytes: number[] = [];
  for (const char of text) {
    const code = char.codePointAt(0)!;
    if (code <= 0x7f) bytes.push(code);
    else {
      const byte = CP1251_BYTE_OF.get(char);
      if (byte === undefined) return null;
      bytes.push(byte);
    }
  }
  return Uint8Array.from(bytes);
}

/** The text's characters taken as bytes; null when one lies above U+00FF. */
function asLatin1Bytes(text: string): Uint8Array | null {
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i += 1) {
    const code = text.charCodeAt(i);
    if (code > 0xff) return null;
    bytes[i] = code;
  }
  return bytes;
}

const isCyrillic = (code: number) => code >= 0x0400 && code <= 0x04ff;

export interface GarbleCounts {
  cyrillic: number;
  /** "Р"/"С" followed by a Cyrillic letter: UTF-8 read as Windows-1251. */
  p1: number;
  /** "Ð"/"Ñ" followed by U+0080-U+00BF: UTF-8 read as Latin-1. */
  p2: number;
}

export function garbleCounts(text: string): GarbleCounts {
  let cyrillic = 0;
  let p1 = 0;
  let p2 = 0;
  for (let i = 0; i < text.length; i += 1) {
    const code = text.charCodeAt(i);
    if (isCyrillic(code)) cyrillic += 1;
    const next = i + 1 < text.length ? text.charCodeAt(i + 1) : -1;
    if ((code === 0x0420 || code === 0x0421) && next >= 0x0400 && next <= 0x045f) p1 += 1;
    if ((code === 0xd0 || code === 0xd1) && next >= 0x80 && next <= 0xbf) p2 += 1;
  }
  return { cyrillic, p1, p2 };
}

export function looksGarbled(text: string): boolean {
  const { cyrillic, p1, p2 } = garbleCounts(text);
  return (p1 >= 2 && p1 >= 0.25 * cyrillic) || p2 >= 2 || text.includes('\uFFFD');
}

const PUNCTUATION = new Set(Array.from('.,:;!?()[]{}"\'`/\\@#$%^&*+=_-'));

/** How much the text looks like language: letters count, replacement and control characters and mojibake pairs cost. */
export function readabilityScore(text: string): number {
  const { p1, p2 } = garbleCounts(text);
  let score = 0;
  for (const char of text) {
    const code = char.codePointAt(0)!;
    if (isCyrillic(code)) score += 5;
    else if (/[A-Za-z0-9]/.test(char)) score += 2;
    else if (/\s/.test(char)) score += 1;
    else if (PUNCTUATION.has(char)) score += 1;
    else if (code === 0xfffd) score -= 80;
    if (code <= 0x08 || code === 0x0b || code === 0x0c || (code >= 0x0e && code <= 0x1f)) score -= 40;
  }
  return score - 18 * (p1 + p2);
}

/** The best of a text and its repaired readings (the earlier on a tie). */
export function repairText(text: string): string {
  if (!looksGarbled(text)) return text;
  const options = [text];
  const fromWindows = asWindows1251Bytes(text);
  if (fromWindows) options.push(decodeUtf8(fromWindows));
  const fromLatin1 = asLatin1Bytes(text);
  if (fromLatin1) options.push(decodeUtf8(fromLatin1));
  return bestByScore(options);
}

function bestByScore(options: readonly string[]): string {
  let best = options[0];
  let bestScore = readabilityScore(best);
  for (const option of options.slice(1)) {
    const score = readabilityScore(option);
    if (score > bestScore) {
      best = option;
      bestScore = score;
    }
  }
  return best;
}

export function charsetOf(type: string): string {
  return /;\s*charset\s*=\s*"?([^";]+)/i.exec(type)?.[1]?.trim().toLowerCase() ?? '';
}

/** The readable text of a text file's bytes. */
export function decodeTextFile(bytes: Uint8Array, type: string): string {
  const charset = charsetOf(type);
  // Bytes that are valid UTF-8 are UTF-8: read as Windows-1251 any accent,
  // euro sign or emoji would turn into Cyrillic letters and outscore the truth.
  // Only the repair of once-misread text applies to them.
  const strict = strictUtf8(bytes);
  if (strict !== null) return repairText(strict);
  const candidates: string[] = [];
  const bom = bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf;
  if (bom || charset.includes('utf')) candidates.push(decodeUtf8(bytes));
  if (charset.includes('1251') || charset.includes('windows') || charset.includes('cp1251')) {
    candidates.push(decodeWindows1251(bytes));
  }
  candidates.push(decodeUtf8(bytes), decodeWindows1251(bytes));
  const distinct = candidates.filter((text, i) => candidates.indexOf(text) === i);
  return bestByScore(distinct.map(repairText));
}

const TEXT_TYPES = new Set([
  'application/json',
  'application/xml',
  'application/javascript',
  'application/x-javascript',
  'application/yaml',
  'application/x-yaml',
  'application/sql',
]);

const TEXT_EXTENSIONS =
  /\.(txt|md|markdown|csv|tsv|json|jsonl|xml|yaml|yml|log|ini|env|html|htm|css|js|jsx|ts|tsx|sql|py|java|kt|swift|go|rs|rb|php|c|cpp|h|hpp|cs|sh|bat|ps1)$/i;

const mediaType = (type: string) => type.split(';')[0].trim().toLowerCase();

export function isTextType(type: string): boolean {
  const media = mediaType(type);
  return media.startsWith('text/') || TEXT_TYPES.has(media);
}

export function isTextFile(file: { name: string; type: string }): boolean {
  return isTextType(file.type) || TEXT_EXTENSIONS.test(file.name);
}

/** The type of the re-encoded file: its own with charset utf-8, or plain text. */
export function utf8TypeOf(type: string): string {
  if (!type || !isTextType(type)) return 'text/plain;charset=utf-8';
  if (/;\s*charset\s*=/i.test(type)) return type.replace(/(;\s*charset\s*=\s*)("?[^";]*"?)/i, '$1utf-8');
  return `${type};charset=utf-8`;
}

/** A text file of at most 5 MiB re-encoded as UTF-8; any other file unchanged. */
export async function normalizeTextFile(file: File): Promise<File> {
  if (!isTextFile(file) || file.size > TEXT_REPAIR_LIMIT_BYTES) return file;
  const bytes = new Uint8Array(await file.arrayBuffer());
  const text = decodeTextFile(bytes, file.type);
  return new File([text], file.name, { type: utf8TypeOf(file.type), lastModified: file.lastModified });
}
