/**
 * Id of a block that keeps state across redraws: a 31-multiplier hash of the
 * text's UTF-16 units, wrapped to signed 32 bits, plus the text's length.
 */
export function stableBlockId(prefix: string, text: string): string {
  let hash = 0;
  for (let i = 0; i < text.length; i += 1) {
    hash = (Math.imul(hash, 31) + text.charCodeAt(i)) | 0;
  }
  return `${prefix}-${Math.abs(hash).toString(36)}-${text.length}`;
}
