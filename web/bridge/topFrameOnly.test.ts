// Only the top page may speak to the host, and a frame of the app's own origin
// could not be told apart from it: every frame the page makes is sandboxed
// without same-origin access.
import { readdirSync, readFileSync } from 'node:fs';
import { join, relative } from 'node:path';
import { describe, expect, it } from 'vitest';

const webRoot = join(__dirname, '..');
const SKIPPED = new Set(['node_modules', 'dist', 'public']);

function sourceFiles(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    if (SKIPPED.has(entry.name) || entry.name.startsWith('.')) return [];
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return sourceFiles(path);
    return /\.tsx?$/.test(entry.name) && !/\.test\.tsx?$|\.testing\.ts$/.test(entry.name) ? [path] : [];
  });
}

const withoutComments = (source: string) =>
  source.replace(/\/\*[\s\S]*?\*\//g, '').replace(/(^|[^:'"`\\])\/\/.*$/gm, '$1');

describe('frames of the page', () => {
  const files = sourceFiles(webRoot).map((path) => ({
    name: relative(webRoot, path),
    code: withoutComments(readFileSync(path, 'utf8')),
  }));

  it('never grant same-origin access', () => {
    expect(files.filter((file) => /allow-same-origin/.test(file.code)).map((file) => file.name)).toEqual([]);
  });

  it('are always sandboxed', () => {
    const makesFrame = /<iframe\b|createElement\(\s*['"`]iframe['"`]\s*\)/i;
    const unsandboxed = files.filter((file) => makesFrame.test(file.code) && !/\bsandbox\b/.test(file.code));
    expect(unsandboxed.map((file) => file.name)).toEqual([]);
  });
});
