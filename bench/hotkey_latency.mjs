// Launcher hotkey latency of the real host: synthetic Ctrl+Shift+Space press
// to the window being mapped, and to the page's "open-command-bar" handler
// running, against the 100 ms threshold of an instant response.
// usage (needs a display): xvfb-run -a node bench/hotkey_latency.mjs [build dir]
// The build needs -DPELKO_AUTOMATION=ON (the test build has it) and the key_probe target.
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { createInterface } from 'node:readline';
import { join, resolve } from 'node:path';
import { percentile, sleep } from './lib.mjs';
import { startDrivenHost } from './webdriver.mjs';

const buildDir = resolve(process.argv[2] ?? 'build/test');
const SHOW_PRESSES = 40;
const WARM_UP = 3;
const THRESHOLD_MS = 100;

if (!process.env.DISPLAY) {
  console.error('hotkey latency: no DISPLAY; run it as xvfb-run -a node bench/hotkey_latency.mjs');
  process.exit(2);
}
const pelko = join(buildDir, 'pelko_desktop', 'pelko');
const probePath = join(buildDir, 'bench', 'key_probe');
for (const file of [pelko, probePath]) {
  if (!existsSync(file)) {
    console.error(`hotkey latency: ${file} is missing; build the pelko and key_probe targets`);
    process.exit(2);
  }
}

const host = await startDrivenHost(pelko);
let probe;
try {
  await host.execute(`window.__opened = [];
    window.addEventListener('open-command-bar', () => window.__opened.push(Date.now()));
    return true;`);

  probe = spawn(probePath, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const answers = createInterface({ input: probe.stdout })[Symbol.asyncIterator]();
  const tap = async () => {
    probe.stdin.write('tap\n');
    const { value, done } = await answers.next();
    if (done) throw new Error('key_probe ended');
    return JSON.parse(value);
  };
  // The first handler run after the press: the host's own dispatch.
  const pageHeard = async () => {
    for (let i = 0; i < 200; i++) {
      const times = await host.execute('const t = window.__opened; window.__opened = []; return t;');
      if (times.length) return Math.min(...times);
      await sleep(10);
    }
    throw new Error('the page never heard open-command-bar');
  };

  const mapped = [], handled = [];
  for (let i = 0; i < WARM_UP + SHOW_PRESSES; i++) {
    const show = await tap();
    if (show.event !== 'map') throw new Error(`a press on the hidden window gave ${show.event}`);
    const heardAt = await pageHeard();
    if (i >= WARM_UP) {
      mapped.push(show.after_ms);
      handled.push(heardAt - show.pressed_at);
    }
    // The page answers each summons with a show request of its own; a hide
    // that lands before it would be undone.
    await sleep(300);
    const hide = await tap();
    if (hide.event !== 'unmap') throw new Error(`a press on the shown window gave ${hide.event}`);
    await sleep(100);
  }

  const report = (what, values) => {
    const p50 = percentile(values, 50), p95 = percentile(values, 95);
    console.log(`${what} (${values.length} presses): p50 ${p50.toFixed(1)} ms, ratio ${(p50 / THRESHOLD_MS).toFixed(2)} of ${THRESHOLD_MS} ms; ` +
      `p95 ${p95.toFixed(1)} ms, ratio ${(p95 / THRESHOLD_MS).toFixed(2)} of ${THRESHOLD_MS} ms; p50 under 50 ms: ${p50 < 50 ? 'yes' : 'no'}`);
  };
  report('hotkey press to window mapped', mapped);
  report('hotkey press to page open-command-bar handler', handled);
} finally {
  probe?.stdin.end();
  await host.stop();
}
