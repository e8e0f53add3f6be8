// HTML previews in the real host: a chat with 20 HTML previews, each running
// a script whose loops call the loop check (an animation and a timer with
// work in loops), against the same chat with every preview shown as code.
// Prints the idle memory (PSS of the host and its WebKit processes) and the
// longest stall of the page's main thread while the previews run, with their
// ratios to the code-only chat (targets: memory at most 1.5x, longest stall
// at most 100 ms). Fresh host per run, runs alternating; medians. Only the
// page's frame slots run at once (6 on a desktop-size window); the other
// previews wait for a slot, as they would in the product. On a loaded machine
// the code-only stall shows what the machine itself adds.
// usage (needs a display): xvfb-run -a node bench/html_previews.mjs [build dir]
// It reports, it does not judge: exits 0 after printing.
import { existsSync, readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { harnessScript } from '../e2e/lib/previewHarness.mjs';
import { median, processTree, sleep } from './lib.mjs';
import { startDrivenHost } from './webdriver.mjs';

const buildDir = resolve(process.argv[2] ?? 'build/test');
const PREVIEWS = 20;
const RUNS = 3;
const SETTLE_MS = 5000;
const PROBE_MS = 10000;
const TICK_MS = 5;

function fail(message) {
  console.error(`html previews: ${message}`);
  process.exit(2);
}

if (!process.env.DISPLAY) fail('no DISPLAY; run it as xvfb-run -a node bench/html_previews.mjs');
const pelko = join(buildDir, 'pelko_desktop', 'pelko');
if (!existsSync(pelko)) fail(`${pelko} is missing; build the pelko target`);

/** A preview as a model writes one: styled markup, a handler, an animation and a timer, both looping over data. */
const previewHtml = (n) => `<div style="font-family:sans-serif;padding:12px">
<h2>Dashboard ${n}</h2>
<canvas id="chart" width="320" height="120" style="border:1px solid #ccc"></canvas>
<p>Total: <span id="total">0</span> <button onclick="for (var i = 0; i < 3; i++) document.getElementById('total').textContent += '!'">more</button></p>
<ul id="rows"></ul>
</div>
<script>
var ctx = document.getElementById('chart').getContext('2d');
var t = 0;
function draw() {
  t += 1;
  ctx.clearRect(0, 0, 320, 120);
  ctx.beginPath();
  for (var x = 0; x < 320; x += 2) {
    var y = 60;
    for (var k = 1; k < 8; k++) y += Math.sin((x + t * k) / (9 * k)) * (18 / k);
    if (x === 0) ctx.moveTo(x, y); else ctx.lineTo(x, y);
  }
  ctx.stroke();
  requestAnimationFrame(draw);
}
requestAnimationFrame(draw);
setInterval(function () {
  var sum = 0;
  var list = [];
  for (var i = 0; i < 2000; i++) { sum += (i * ${n}) % 97; if (i % 400 === 0) list.push('<li>row ' + i + ': ' + sum + '</li>'); }
  document.getElementById('total').textContent = String(sum);
  document.getElementById('rows').innerHTML = list.join('');
}, 250);
</script>`;

function pssKiBOf(pids) {
  let total = 0;
  for (const pid of pids) {
    try {
      const match = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8').match(/^Pss:\s+(\d+) kB/m);
      if (match) total += Number(match[1]);
    } catch { /* gone */ }
  }
  return total;
}

// In the page: the longest gap between ticks of a short timer while it runs;
// any task longer than the tick shows up as a gap that long.
const PROBE = `const until = performance.now() + ${PROBE_MS};
  let last = performance.now();
  const gaps = [];
  await new Promise((done) => {
    const tick = () => {
      const now = performance.now();
      gaps.push(now - last);
      last = now;
      if (now >= until) done();
      else setTimeout(tick, ${TICK_MS});
    };
    setTimeout(tick, ${TICK_MS});
  });
  gaps.sort((a, b) => a - b);
  return { longest: gaps[gaps.length - 1], p99: gaps[Math.floor(gaps.length * 0.99)], over100: gaps.filter((gap) => gap > 100).length };`;

const harness = await harnessScript({ fakeHost: false });

async function measure(mode) {
  const host = await startDrivenHost(pelko);
  try {
    // A shown window, as while reading a chat: a hidden page's frames and timers may be held back.
    await host.summon();
    await host.execute(harness);
    for (let n = 1; n <= PREVIEWS; n++) {
      await host.execute(`window.__previewHarness.mount('bench${n}', ${JSON.stringify(previewHtml(n))}, { mode: ${JSON.stringify(mode)} });`);
    }
    // Read through the chat once, so every preview has been in view: each
    // then keeps its frame, or waits for a slot once all are taken.
    await host.run(`const box = document.getElementById('preview-harness');
      for (const block of box.querySelectorAll('.pelko-html-preview')) {
        block.scrollIntoView();
        const deadline = performance.now() + 5000;
        while (${JSON.stringify(mode)} === 'preview' && block.dataset.frameState === 'paused' && performance.now() < deadline) {
          await new Promise((r) => setTimeout(r, 50));
        }
      }
      box.scrollTop = 0;`);
    await sleep(SETTLE_MS);
    const live = await host.execute("return document.querySelectorAll('.pelko-html-preview[data-frame-state=\"live\"]').length;");
    const { longest: longestStall, p99, over100 } = await host.run(PROBE);
    const waiting = await host.execute("return document.querySelectorAll('.pelko-html-preview[data-frame-state=\"limit\"]').length;");
    const stopped = await host.execute("return document.querySelectorAll('.pelko-html-preview[data-frame-state=\"stopped\"]').length;");
    const pids = processTree(host.driverPid).filter((pid) => pid !== host.driverPid);
    return { pss: pssKiBOf(pids), longestStall, p99, over100, live, stopped, waiting, processes: pids.length };
  } finally {
    await host.stop();
  }
}

try {
  const runs = { code: [], preview: [] };
  for (let run = 0; run < RUNS; run++) {
    for (const mode of ['code', 'preview']) runs[mode].push(await measure(mode));
  }
  const of = (mode, key) => median(runs[mode].map((r) => r[key]));
  const live = of('preview', 'live');
  const stopped = Math.max(...runs.preview.map((r) => r.stopped));
  console.log(`chat: ${PREVIEWS} HTML previews, each an animation and a timer looping over data; median of ${RUNS} runs, fresh host each`);
  console.log(`preview frames: ${live} live, ${of('preview', 'waiting')} waiting for a slot, of ${PREVIEWS}; stopped by a check: ${stopped}`);
  const pssPreview = of('preview', 'pss');
  const pssCode = of('code', 'pss');
  console.log(`idle memory, PSS of host + WebKit processes: previews ${(pssPreview / 1024).toFixed(1)} MiB, as code ${(pssCode / 1024).toFixed(1)} MiB, ratio ${(pssPreview / pssCode).toFixed(2)} (target <= 1.5)`);
  const stallPreview = of('preview', 'longestStall');
  const stallCode = of('code', 'longestStall');
  console.log(`longest main-thread stall over ${PROBE_MS / 1000} s (gap between ${TICK_MS} ms ticks): previews ${stallPreview.toFixed(1)} ms, as code ${stallCode.toFixed(1)} ms, ratio ${(stallPreview / stallCode).toFixed(2)} (target <= 100 ms)`);
  const p99Preview = of('preview', 'p99');
  const p99Code = of('code', 'p99');
  console.log(`99th percentile tick gap: previews ${p99Preview.toFixed(1)} ms, as code ${p99Code.toFixed(1)} ms, ratio ${(p99Preview / p99Code).toFixed(2)}; gaps over 100 ms: previews ${of('preview', 'over100')}, as code ${of('code', 'over100')}`);
  for (const mode of ['code', 'preview']) {
    console.log(`  ${mode} runs (PSS / longest stall): ${runs[mode].map((r) => `${(r.pss / 1024).toFixed(0)} MiB / ${r.longestStall.toFixed(0)} ms`).join(', ')}`);
  }
} catch (error) {
  console.log(`html previews: failed: ${error.message}`);
}
