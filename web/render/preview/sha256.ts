// CSP hash sources computed synchronously: a preview document is built during
// a render, where the browser's own digest (always asynchronous) cannot wait.
import { sha256 } from '@noble/hashes/sha2.js';

/** A CSP hash source for the text, as a browser hashes it: its UTF-8 bytes. */
export function sha256Source(text: string): string {
  const digest = sha256(new TextEncoder().encode(text));
  let binary = '';
  for (const byte of digest) binary += String.fromCharCode(byte);
  return `'sha256-${btoa(binary)}'`;
}
