// Typing latency of the composer: a key press to the frame that shows the new
// character painted, p50 and p95 against one 16 ms frame, in the real host
// (WebKitGTK, driven by WebKitWebDriver) and in Chromium. The baseline is a
// bare textarea typed in the same page of the same webview, so the ratio is
// what the composer itself adds.
// usage (needs a display): xvfb-run -a node bench/typing_latency.mjs [build dir]
// The build needs -DPELKO_AUTOMATION=ON (the test build has it).
// It reports, it does not judge: always exits 0 after printing.
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { CHROMIUM, launch } from './chromium.mjs';
import { percentile, serveStatic, sleep } from './lib.mjs';
import { startDrivenHost } from './webdriver.mjs';

const buildDir = resolve(process.argv[2] ?? 'build/test');
const FRAME_MS = 16;
const ROUNDS = 3;
const WARM_UP = 5;
// Typed at a brisk human pace: one key, its frame, a short pause.
const PAUSE_MS = 30;
const TEXT = 'the quick brown fox jumps over the lazy dog 0123456789 ';
const PER_ROUND = 45;

const COMPOSER = '[aria-label="Command"]';

// In the page: for every printable key, the time from the key event (its own
// time stamp when the engine gives one on the page's clock, else when the page
// heard it) to the first message task after the frame that followed its input
// event, that is after that frame was painted.
const PROBE = `(() => {
  if (window.__typing) return true;
  const samples = [];
  window.__typing = samples;
  window.addEventListener('keydown', (event) => {
    if (event.key.length !== 1) return;
    const field = event.target;
    const heard = performance.now();
    const stamped = event.timeStamp > 0 && event.timeStamp <= heard && heard - event.timeStamp < 1000;
    const start = stamped ? event.timeStamp : heard;
    field.addEventListener('input', () => {
      requestAnimationFrame(() => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => samples.push({
          ms: performance.now() - start,
          stamped,
          field: field.id || field.getAttribute('aria-label') || field.tagName,
          shown: (field.value ?? '').endsWith(event.key),
        });
        channel.port2.postMessage(null);
      });
    }, { once: true });
  }, true);
  return true;
})()`;

const BARE_ID = 'pelko-bench-bare';
// A plain textarea on top of the page, styled like the composer's box.
const FOCUS_BARE = `(() => {
  let area = document.getElementById('${BARE_ID}');
  if (!area) {
    area = document.createElement('textarea');
    area.id = '${BARE_ID}';
    area.style.cssText = 'position:fixed;left:24px;top:24px;width:680px;height:100px;z-index:2147483647;' +
      'font:15px/20px sans-serif;color:#f4f4f5;background:#18181b;pointer-events:auto;';
    document.body.append(area);
  }
  area.value = '';
  area.focus();
  return document.activeElement === area;
})()`;
const FOCUS_COMPOSER = `(() => {
  const box = document.querySelector('${COMPOSER}');
  box?.focus();
  return !!box && document.activeElement === box;
})()`;
const COMPOSER_TEXT = `document.querySelector('${COMPOSER}')?.value ?? ''`;

/** Types `text` into the focused field one key at a time; answers the samples it gave. */
async function typeText(page, text, field) {
  const first = await page.evaluate('window.__typing.length');
  for (const [i, key] of [...text].entries()) {
    await page.pressKey(key);
    const deadline = Date.now() + 10000;
    while ((await page.evaluate('window.__typing.length')) <= first + i) {
      if (Date.now() > deadline) {
        const focus = await page.evaluate('document.activeElement?.id || document.activeElement?.getAttribute("aria-label") || document.activeElement?.tagName');
        throw new Error(`no painted frame within 10 s after key ${i} in ${field} (focus on ${focus})`);
      }
      await sleep(1);
    }
    await sleep(PAUSE_MS);
  }
  const samples = await page.evaluate(`window.__typing.slice(${first})`);
  const stray = samples.find((sample) => sample.field !== field || !sample.shown);
  if (stray) throw new Error(`a key landed elsewhere or was not shown: ${JSON.stringify(stray)} (wanted ${field})`);
  return samples.slice(WARM_UP);
}

/** Alternating rounds in the bare textarea and the composer of one page. */
async function measure(page) {
  await page.evaluate(PROBE);
  const bare = [];
  const composer = [];
  for (let round = 0; round < ROUNDS; round++) {
    const text = TEXT.repeat(2).slice(round * 7, round * 7 + PER_ROUND);
    if (!(await page.evaluate(FOCUS_BARE))) throw new Error('the bare textarea did not take the focus');
    bare.push(...(await typeText(page, text, BARE_ID)));
    if (!(await page.evaluate(FOCUS_COMPOSER))) throw new Error('the composer did not take the focus');
    composer.push(...(await typeText(page, text, 'Command')));
    // Escape clears the main composer's text for the next round.
    await page.pressKey('\uE00C');
    const deadline = Date.now() + 5000;
    while ((await page.evaluate(COMPOSER_TEXT)) !== '') {
      if (Date.now() > deadline) throw new Error('Escape did not clear the composer');
      await sleep(10);
    }
  }
  return { bare: bare.map((s) => s.ms), composer: composer.map((s) => s.ms), stamped: composer.every((s) => s.stamped) };
}

function report(where, result) {
  const ms = (value) => `${value.toFixed(1)} ms`;
  const [c50, c95, b50, b95] = [percentile(result.composer, 50), percentile(result.composer, 95), percentile(result.bare, 50), percentile(result.bare, 95)];
  console.log(
    `${where}: composer p50 ${ms(c50)}, p95 ${ms(c95)}; bare textarea p50 ${ms(b50)}, p95 ${ms(b95)}; ` +
      `ratio p50 ${(c50 / b50).toFixed(2)}, p95 ${(c95 / b95).toFixed(2)}; composer p95 within ${FRAME_MS} ms: ${c95 <= FRAME_MS ? 'yes' : 'no'}` +
      (result.stamped ? '' : ' (timed from the handler: the key events carried no usable time stamp)'),
  );
}

async function inHost() {
  const pelko = join(buildDir, 'pelko_desktop', 'pelko');
  if (!process.env.DISPLAY) return console.log('real host: no DISPLAY; run it as xvfb-run -a node bench/typing_latency.mjs');
  if (!existsSync(pelko)) return console.log(`real host: ${pelko} is missing; build the pelko target`);
  const host = await startDrivenHost(pelko);
  try {
    const page = {
      evaluate: (expression) => host.execute(`return ${expression};`),
      pressKey: (key) => host.pressKey(key),
    };
    await host.summon();
    for (let polls = 0; !(await host.execute(`return !!document.querySelector('${COMPOSER}');`)); polls++) {
      if (polls > 200) throw new Error('the composer did not appear');
      await sleep(50);
    }
    // The composer takes the focus again for half a second after opening.
    await sleep(1000);
    report('real host (WebKitGTK)', await measure(page));
  } finally {
    await host.stop();
  }
}

async function inChromium() {
  const dist = join(buildDir, 'pelko_desktop', 'assets', 'web-dist');
  if (!existsSync(CHROMIUM)) return console.log(`Chromium: none at ${CHROMIUM}`);
  if (!existsSync(join(dist, 'index.html'))) return console.log(`Chromium: no web build at ${dist}`);
  const server = await serveStatic(dist);
  const profile = mkdtempSync(join(tmpdir(), 'pelko-typing-bench-'));
  const browser = launch(profile);
  try {
    const { targetId } = await browser.send('Target.createTarget', { url: 'about:blank' });
    const { sessionId } = await browser.send('Target.attachToTarget', { targetId, flatten: true });
    const cdp = (method, params) => browser.send(method, params, sessionId);
    await cdp('Page.enable');
    await cdp('Page.navigate', { url: `http://127.0.0.1:${server.address().port}/` });
    const evaluate = async (expression) => {
      const { result, exceptionDetails } = await cdp('Runtime.evaluate', { expression, awaitPromise: true, returnByValue: true });
      if (exceptionDetails) throw new Error(exceptionDetails.exception?.description ?? exceptionDetails.text);
      return result.value;
    };
    const pressKey = async (key) => {
      const escape = key === '\uE00C';
      const down = escape
        ? { type: 'rawKeyDown', key: 'Escape', code: 'Escape', windowsVirtualKeyCode: 27 }
        : { type: 'keyDown', key, text: key, unmodifiedText: key };
      await cdp('Input.dispatchKeyEvent', down);
      await cdp('Input.dispatchKeyEvent', { type: 'keyUp', key: down.key, ...(escape ? { code: 'Escape', windowsVirtualKeyCode: 27 } : {}) });
    };
    // Without a host, the summons is the page event the host would send.
    for (let polls = 0; !(await evaluate(`(window.dispatchEvent(new CustomEvent('open-command-bar')), !!document.querySelector('${COMPOSER}'))`)); polls++) {
      if (polls > 200) throw new Error('the bar did not open');
      await sleep(50);
    }
    await sleep(1000);
    report('Chromium', await measure({ evaluate, pressKey }));
  } finally {
    await browser.close();
    server.close();
    rmSync(profile, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  }
}

console.log(`typing: key press to the character painted, ${ROUNDS * (PER_ROUND - WARM_UP)} keys per field, against a bare textarea in the same page`);
for (const run of [inHost, inChromium]) {
  try {
    await run();
  } catch (error) {
    console.log(`${run === inHost ? 'real host' : 'Chromium'}: failed: ${error.message}`);
  }
}
