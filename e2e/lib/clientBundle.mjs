// Bundles the web client's own account client and HTTP bridge transport into
// one script, so a flow can send requests through exactly the code the
// application uses, inside the real page.
import { build } from 'esbuild';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const webDir = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'web');

/**
 * Bundles `contents`, a module written as if it sat in web/, with what it
 * imports into one script for a page; answers esbuild's output files (the
 * script first). `syntax` is the module's own loader (ts or tsx); `options`
 * add to or override esbuild's.
 */
export async function bundleWebModule(contents, { syntax = 'ts', ...options } = {}) {
  const result = await build({
    stdin: { contents, resolveDir: webDir, loader: syntax },
    bundle: true,
    format: 'iife',
    target: 'es2022',
    write: false,
    logLevel: 'silent',
    ...options,
  });
  return result.outputFiles;
}

export async function accountClientScript() {
  const [script] = await bundleWebModule(`
    import { requestJson, setTransport } from './account/apiClient';
    import { bridgedFetch, bridgeErrorKind } from './bridge/bridgedFetch';
    setTransport(bridgedFetch);
    window.__pelkoAccountClient = { requestJson, bridgeErrorKind };
  `);
  return script.text;
}
