// Start-up benchmark: time from exec to a page that has run and reached its
// host, and idle memory (PSS of the host and its WebKit processes), for Pelko
// against a minimal GTK + WebKitGTK window showing one static page.
// usage (needs a display): xvfb-run -a node bench/startup.mjs [build dir]
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { median, pssKiB, sleep, waitFor } from './lib.mjs';

const buildDir = resolve(process.argv[2] ?? 'build/test');
const RUNS = 5;
const SETTLE_MS = 3000;

async function measure(command, args, readyFile, env) {
  const child = spawn(command, args, { env: { ...process.env, ...env }, stdio: 'ignore' });
  try {
    const startMs = await waitFor(() => existsSync(readyFile), 30000, `${command} to be ready`);
    await sleep(SETTLE_MS);
    return { startMs, pss: pssKiB(child.pid) };
  } finally {
    child.kill('SIGTERM');
    await new Promise((r) => child.once('exit', r));
  }
}

function pelkoRun() {
  const home = mkdtempSync(join(tmpdir(), 'pelko-bench-'));
  // A start after the welcoming first one: the window stays hidden.
  mkdirSync(join(home, 'config', 'app.pelko.desktop', 'pelko'), { recursive: true });
  writeFileSync(join(home, 'config', 'app.pelko.desktop', 'pelko', 'welcomed'), '');
  const env = {
    HOME: home,
    XDG_CONFIG_HOME: join(home, 'config'),
    XDG_CACHE_HOME: join(home, 'cache'),
    XDG_DATA_HOME: join(home, 'data'),
  };
  // The page enables start at login on its first start: the first command it
  // sends to the host, so the entry appearing means the page is up.
  const ready = join(home, 'config', 'autostart', 'Pelko.desktop');
  return measure(join(buildDir, 'pelko_desktop', 'pelko'), [], ready, env)
    .finally(() => rmSync(home, { recursive: true, force: true }));
}

function baselineRun() {
  const dir = mkdtempSync(join(tmpdir(), 'pelko-baseline-'));
  const ready = join(dir, 'ready');
  return measure(join(buildDir, 'bench', 'minimal_webview'),
    [resolve('bench/baseline/page.html'), ready], ready, { HOME: dir })
    .finally(() => rmSync(dir, { recursive: true, force: true }));
}

if (!process.env.DISPLAY) {
  console.error('start-up benchmark: no DISPLAY; run it as xvfb-run -a node bench/startup.mjs');
  process.exit(2);
}
const pelko = [], baseline = [];
for (let i = 0; i < RUNS; i++) {
  baseline.push(await baselineRun());
  pelko.push(await pelkoRun());
}
const row = (runs) => ({ start: median(runs.map((r) => r.startMs)), pss: median(runs.map((r) => r.pss)) });
const p = row(pelko), b = row(baseline);
console.log(`start-up, exec to page ready (median of ${RUNS}): pelko ${p.start.toFixed(0)} ms, minimal webview ${b.start.toFixed(0)} ms, ratio ${(p.start / b.start).toFixed(2)}`);
console.log(`idle memory, PSS of host + WebKit processes: pelko ${(p.pss / 1024).toFixed(1)} MiB, minimal webview ${(b.pss / 1024).toFixed(1)} MiB, ratio ${(p.pss / b.pss).toFixed(2)}`);
