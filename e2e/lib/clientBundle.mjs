// Bundles the web client's own account client and HTTP bridge transport into
// one script, so a flow can send requests through exactly the code the
// application uses, inside the real page.
import { build } from 'esbuild';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const webDir = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'web');

export async function accountClientScript() {
  const result = await build({
    stdin: {
      contents: `
        import { requestJson, setTransport } from './account/apiClient';
        import { bridgedFetch, bridgeErrorKind } from './bridge/bridgedFetch';
        setTransport(bridgedFetch);
        window.__pelkoAccountClient = { requestJson, bridgeErrorKind };
      `,
      resolveDir: webDir,
      loader: 'ts',
    },
    bundle: true,
    format: 'iife',
    target: 'es2022',
    write: false,
    logLevel: 'silent',
  });
  return result.outputFiles[0].text;
}
