// One 1 MiB response through the page's bridgedFetch (the host's HTTP bridge)
// against the same response fetched directly by the webview, from the same
// loopback server, alternating; prints the medians and their ratio (target
// under 2x).
// usage (needs a display): xvfb-run -a node bench/bridge_fetch.mjs [build dir]
// The build needs -DPELKO_AUTOMATION=ON and a development account service
// origin on loopback (the test build's http://127.0.0.1:18788), which this
// benchmark serves itself.
import { spawnSync } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { existsSync, readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { median } from './lib.mjs';
import { startDrivenHost } from './webdriver.mjs';

const root = resolve(fileURLToPath(import.meta.url), '../..');
const buildDir = resolve(process.argv[2] ?? 'build/test');
const RUNS = 20;
const WARM_UP = 2;
const SIZE = 1 << 20;

function fail(message) {
  console.error(`bridge fetch: ${message}`);
  process.exit(2);
}

if (!process.env.DISPLAY) fail('no DISPLAY; run it as xvfb-run -a node bench/bridge_fetch.mjs');
const pelko = join(buildDir, 'pelko_desktop', 'pelko');
if (!existsSync(pelko)) fail(`${pelko} is missing; build the pelko target`);

// The bridge only reaches the account service origins the build was given;
// the development one is kept free for tests and benchmarks.
const settings = join(buildDir, 'pelko_desktop', 'assets', 'web-settings.txt');
if (!existsSync(settings)) fail(`${settings} is missing; configure and build ${buildDir} first`);
const origin = new URL(readFileSync(settings, 'utf8').split('\n')[1].trim());
if (origin.protocol !== 'http:' || !['127.0.0.1', 'localhost'].includes(origin.hostname) || !origin.port) {
  fail(`the build's account service origin ${origin.origin} is not a loopback http origin this benchmark can serve`);
}

// The page's own bridgedFetch module, bundled from its source with the web
// build's toolchain: the built page keeps it inside its application chunk.
// Bundled as a plain script and run through WebDriver, because the page's
// content-security policy refuses module imports from blob: URLs.
const esbuild = join(root, 'web', 'node_modules', '.bin', 'esbuild');
if (!existsSync(esbuild)) fail('web/node_modules is missing; run npm ci in web/');
const bundle = spawnSync(esbuild, [join(root, 'web', 'bridge', 'bridgedFetch.ts'), '--bundle', '--format=iife', '--global-name=__pelkoBridgeBench', '--target=es2020'],
  { encoding: 'utf8', maxBuffer: 16 << 20 });
if (bundle.status !== 0) fail(`bundling bridgedFetch failed: ${bundle.stderr}`);

const body = randomBytes(SIZE);
const server = createServer((req, res) => {
  if (req.url !== '/bench/1mib') {
    res.writeHead(404, { 'access-control-allow-origin': '*' }).end();
    return;
  }
  res.writeHead(200, {
    'content-type': 'application/octet-stream',
    'content-length': SIZE,
    'cache-control': 'no-store',
    'access-control-allow-origin': '*',
  });
  res.end(body);
});
await new Promise((resolveListen, reject) => {
  server.once('error', (e) => reject(new Error(`cannot serve ${origin.origin}: ${e.message} (is the account service running there?)`)));
  server.listen(Number(origin.port), origin.hostname, resolveListen);
}).catch((e) => fail(e.message));

const url = `${origin.origin}/bench/1mib`;
const host = await startDrivenHost(pelko).catch((e) => { server.close(); fail(e.message); });
try {
  // The driver runs scripts as the body of an arrow function, where a
  // 'use strict' directive (esbuild's bundle starts with one) is not allowed.
  await host.run(`
    ${bundle.stdout.replace(/^\s*(['"])use strict\1;?/, '')}
    window.__bridgedFetch = __pelkoBridgeBench.bridgedFetch;`);
  const times = await host.run(`
    const url = ${JSON.stringify(url)};
    const ways = { bridged: (u) => window.__bridgedFetch(u), direct: (u) => fetch(u, { cache: 'no-store' }) };
    const times = { bridged: [], direct: [] };
    for (let i = 0; i < ${WARM_UP + RUNS}; i++) {
      for (const way of i % 2 ? ['direct', 'bridged'] : ['bridged', 'direct']) {
        const start = performance.now();
        const response = await ways[way](url);
        const bytes = (await response.arrayBuffer()).byteLength;
        const took = performance.now() - start;
        if (response.status !== 200 || bytes !== ${SIZE}) throw new Error(way + ': status ' + response.status + ', ' + bytes + ' bytes');
        if (i >= ${WARM_UP}) times[way].push(took);
      }
    }
    return times;`);
  const bridged = median(times.bridged), direct = median(times.direct);
  console.log(`1 MiB through bridgedFetch (median of ${RUNS}): ${bridged.toFixed(1)} ms`);
  console.log(`1 MiB through the webview's fetch (median of ${RUNS}): ${direct.toFixed(1)} ms`);
  console.log(`bridgedFetch / fetch: ratio ${(bridged / direct).toFixed(2)} (target under 2)`);
} finally {
  await host.stop();
  server.close();
}
