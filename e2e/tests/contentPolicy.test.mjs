import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { readFile } from 'node:fs/promises';
import { dirname, join, resolve } from 'node:path';
import { describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { dynamicCodeUses, executableInlineScripts, startupModules } from '../lib/contentPolicy.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const distDir = resolve(process.env.PELKO_WEB_DIST || join(here, '..', '..', 'web', 'dist'));

// The host serves the page with scripts from its own origin only: an inline
// script or code built from text would be refused, and the page with it.
describe('built page under a strict script policy', () => {
  test('the shell document has no inline script', async () => {
    assert.ok(existsSync(join(distDir, 'index.html')), `no web build at ${distDir}`);
    const html = await readFile(join(distDir, 'index.html'), 'utf8');
    assert.deepEqual(executableInlineScripts(html), []);
  });

  test('the modules loaded at start build no code from text', async () => {
    const modules = await startupModules(distDir);
    assert.ok(modules.size >= 2, `expected the start-up and application modules, found ${[...modules.keys()]}`);
    const uses = [...modules].flatMap(([file, source]) => dynamicCodeUses(source).map((at) => `${file}: ${at}`));
    assert.deepEqual(uses, []);
  });
});
