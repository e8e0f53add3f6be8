// Clipboard history: what normalizing and merging two 50-item lists, and the
// strip of 50 cards above the composer, add to the page's work; the aim is
// that neither adds a main-thread task over 16 ms.
// 1. In Node, the page's own normalize and merge (web/conversation/clipboard/history.ts,
//    bundled with esbuild): each list normalized, then both merged, timed per
//    run (p50, p99, max) against a JSON round trip of the same two lists.
// 2. In Chromium with the built page and the host stand-in: typing in the
//    composer with the strip holding 50 items against the same typing with an
//    empty strip, in rounds that alternate the two; per condition the key to
//    the next frame (as typing_latency.mjs times it) and every main-thread task
//    over 16 ms while typing (from a trace: a 'longtask' observer sees only
//    tasks over 50 ms).
// usage: PELKO_ACCOUNT_SERVICE_URL=http://127.0.0.1:18807 node bench/clipboard_history.mjs [web dist dir, default web/dist]
// Part 1 needs only web/node_modules; part 2 needs /usr/bin/chromium, a build
// of web/ (npm run build) and the account service, where each run signs up a
// fresh account.
// It reports, it does not judge: always exits 0 after printing.
import { existsSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchChromium } from '../e2e/lib/browser.mjs';
import { bundleWebModule } from '../e2e/lib/clientBundle.mjs';
import { loadProtocol } from '../e2e/lib/protocol.mjs';
import { ESCAPE, PROBE, WARM_UP, clearComposer, focusComposer, typeText, until } from './composerTyping.mjs';
import { percentile } from './lib.mjs';
import { seedAccount } from './seedAccount.mjs';
import { servePage, signedInBridge, standInPage } from './standInPage.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const distDir = resolve(process.argv[2] || join(root, 'web', 'dist'));
const serviceUrl = (process.env.PELKO_ACCOUNT_SERVICE_URL || '').trim().replace(/\/+$/, '');
const FRAME_MS = 16;
const LIST_ITEMS = 50;
const RUNS = 2000;
const ROUNDS = 3;
const TEXT = 'paste the link from the strip above and ask for a summary 0123456789 ';
const PER_ROUND = 45;

const ms = (value) => `${value.toFixed(value < 10 ? 2 : 1)} ms`;

// ---- the lists ---------------------------------------------------------------

const BASE_MS = Date.UTC(2025, 4, 1, 9);
const uuid = (n) => `00000000-0000-4000-8000-${n.toString(16).padStart(12, '0')}`;
const PROSE = 'Roll the build out region by region and keep the previous one warm for a quick rollback. ';
// Short notes up to a pasted page of a few kilobytes.
const LENGTHS = [14, 60, 240, 900, 4000];

const text = (n, at, body) => ({ id: uuid(n), kind: 'text', timestampMs: at, text: body, charCount: body.length });
const link = (n, at, url) => ({ id: uuid(n), kind: 'link', timestampMs: at, text: url, url, title: new URL(url).hostname.replace(/^www\./, ''), charCount: url.length });
const SECRETS = [
  'password: correct-horse-battery',
  `ghp_${'a1B2c3D4'.repeat(5)}`,
  `1234567890:${'AAHk9_x-'.repeat(4)}`,
  `${'Zq8vLm3N'.repeat(8)}`,
];

/**
 * This device's list and the one the account holds from another device, 50
 * items each, newest first: texts of several lengths, links, secrets to drop,
 * near-duplicates (the same text with stray white space, which counts as the
 * same item, or in other letter case, which does not), and a shared stretch.
 */
function makeLists() {
  const local = [];
  const account = [];
  for (let i = 0; i < LIST_ITEMS; i += 1) {
    const at = BASE_MS - i * 90_000;
    const body = `${i}. ${PROSE.repeat(Math.ceil(LENGTHS[i % LENGTHS.length] / PROSE.length))}`.slice(0, LENGTHS[i % LENGTHS.length]);
    if (i % 12 === 5) local.push(text(i, at, SECRETS[(i / 12) | 0]));
    else if (i % 4 === 1) local.push(link(i, at, `https://www.docs-${i % 7}.example.com/guide/${i}?tab=setup#step-${i}`));
    else local.push(text(i, at, body));
  }
  for (let i = 0; i < LIST_ITEMS; i += 1) {
    const at = BASE_MS - 45_000 - i * 120_000;
    const n = 1000 + i;
    // Copied on both devices, some with stray white space.
    if (i < 12) account.push({ ...local[i * 2 + 1], id: uuid(n), timestampMs: at, text: i % 3 ? local[i * 2 + 1].text : ` ${local[i * 2 + 1].text}\n` });
    else if (i === 17) account.push(text(n, at, 'api_key = 9f8e7d6c5b4a'));
    else if (i % 10 === 3) account.push(text(n, at, local[i].text.toUpperCase()));
    else if (i % 10 === 7) account.push({ id: uuid(n), kind: 'image', timestampMs: at, fileName: `screenshot-${i}.png`, mimeType: 'image/png', size: 48_000 + i, width: 1280, height: 720 });
    else if (i % 10 === 9) account.push({ id: uuid(n), kind: 'file', timestampMs: at, fileName: `notes-${i}.md`, filePath: `/home/ana/notes/notes-${i}.md`, size: 2_000 + i });
    else if (i % 5 === 0) account.push(link(n, at, `https://tracker.example.org/board/${i}`));
    else account.push(text(n, at, `${PROSE.slice(0, 20 + i * 7)} (from the laptop, ${i})`));
  }
  return { local, account };
}

// ---- 1. normalize and merge in Node ---------------------------------------------

/** The page's own history code, bundled from its source. */
async function historyModule() {
  const [out] = await bundleWebModule(
    `export { normalizeHistory, mergeHistories } from './conversation/clipboard/history';
     export { historyKey, UNSCOPED_HISTORY_KEY } from './conversation/clipboard/historyStorage';`,
    { format: 'esm' },
  );
  return import(`data:text/javascript;base64,${Buffer.from(out.text).toString('base64')}`);
}

function timeMerge({ normalizeHistory, mergeHistories }, { local, account }) {
  const normalizeAndMerge = () => mergeHistories(normalizeHistory(local), normalizeHistory(account));
  const roundTrip = () => JSON.parse(JSON.stringify([local, account]));
  const merged = normalizeAndMerge();
  const [work, baseline] = [[], []];
  // Warm-up runs first, then the two alternate so that both meet the same state of the machine.
  for (let run = -200; run < RUNS; run += 1) {
    for (const [fn, times] of [[normalizeAndMerge, work], [roundTrip, baseline]]) {
      const start = performance.now();
      fn();
      if (run >= 0) times.push(performance.now() - start);
    }
  }
  const stats = (times) => ({ p50: percentile(times, 50), p99: percentile(times, 99), max: Math.max(...times) });
  const [w, b] = [stats(work), stats(baseline)];
  const kept = `${merged.length} kept of ${local.length + account.length}`;
  console.log(`normalize+merge of two ${LIST_ITEMS}-item lists (${kept}), ${RUNS} runs: p50 ${ms(w.p50)}, p99 ${ms(w.p99)}, max ${ms(w.max)}`);
  console.log(`JSON round trip of the same lists (baseline): p50 ${ms(b.p50)}, p99 ${ms(b.p99)}, max ${ms(b.max)}`);
  console.log(`ratio to baseline: p50 ${(w.p50 / b.p50).toFixed(2)}, p99 ${(w.p99 / b.p99).toFixed(2)}; max under ${FRAME_MS} ms: ${w.max < FRAME_MS ? 'yes' : 'no'}`);
  return merged;
}

// ---- 2. typing with the strip in Chromium ------------------------------------------

// The built page calls the account service origin it was built for; its calls
// go to this run's service instead.
function toService(bridge) {
  const service = new URL(serviceUrl);
  return (cmd, args) => {
    if (cmd !== 'plugin:http|fetch') return bridge(cmd, args);
    const url = new URL(args.clientConfig.url);
    if (!/^\/(api|pelko-api)\//.test(url.pathname)) return bridge(cmd, args);
    [url.protocol, url.host] = [service.protocol, service.host];
    return bridge(cmd, { ...args, clientConfig: { ...args.clientConfig, url: url.href } });
  };
}

// The history's code removes the older unscoped key as soon as it runs, which
// tells that it has loaded even when it has nothing to show.
const historyLoaded = (unscopedKey) => `localStorage.getItem(${JSON.stringify(unscopedKey)}) === null`;
const CARDS = `document.querySelectorAll('[data-testid="clipboard-card"]').length`;
// No change to the page for half a second: the account's first load and its upload are done.
const QUIET = `(() => {
  if (!window.__quiet) {
    const quiet = (window.__quiet = { at: performance.now() });
    quiet.observer = new MutationObserver(() => (quiet.at = performance.now()));
    quiet.observer.observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
  }
  if (performance.now() - window.__quiet.at <= 500) return false;
  window.__quiet.observer.disconnect();
  return true;
})()`;

/** The renderer main thread's tasks over 16 ms in a trace, in ms. */
function longTasks(events) {
  const main = new Set(events.filter((e) => e.name === 'thread_name' && e.args?.name === 'CrRendererMain').map((e) => `${e.pid}:${e.tid}`));
  return events
    .filter((e) => e.ph === 'X' && e.name === 'ThreadControllerImpl::RunTask' && main.has(`${e.pid}:${e.tid}`))
    .map((e) => e.dur / 1000)
    .filter((duration) => duration > FRAME_MS);
}

/** Runs `typing` under a trace of the page; answers its samples and the long tasks. */
async function traced(cdp, typing) {
  const events = [];
  const collect = ({ value }) => events.push(...value);
  cdp.on('Tracing.dataCollected', collect);
  await cdp.send('Tracing.start', { transferMode: 'ReportEvents', traceConfig: { includedCategories: ['toplevel', '__metadata'] } });
  const samples = await typing();
  const done = new Promise((ok) => cdp.once('Tracing.tracingComplete', ok));
  await cdp.send('Tracing.end');
  await done;
  cdp.off('Tracing.dataCollected', collect);
  return { samples, tasks: longTasks(events) };
}

/** One page load with `items` in the user's history, typed in once. */
async function typeWithStrip(browser, server, session, items, round) {
  const { historyKey, UNSCOPED_HISTORY_KEY } = session.history;
  const tab = await standInPage(browser, session);
  try {
    await tab.addInitScript(
      ([key, list, unscoped]) => {
        localStorage.setItem(key, list);
        localStorage.setItem(unscoped, '[]');
      },
      [historyKey(session.user.id), JSON.stringify(items), UNSCOPED_HISTORY_KEY],
    );
    await tab.goto(`${server.origin}/index.html`);
    await tab.waitForFunction(() => window.__pelkoTest.listenedEvents().length === 2, null, { timeout: 30000 });
    await tab.evaluate(() => window.__pelkoTest.summon('open-command-bar'));
    const page = { evaluate: (expression) => tab.evaluate(expression), pressKey: (key) => tab.keyboard.press(key === ESCAPE ? 'Escape' : key) };
    await until(page, historyLoaded(UNSCOPED_HISTORY_KEY), 'the clipboard history to load');
    await until(page, `${CARDS} === ${items.length}`, `${items.length} clipboard cards`);
    await until(page, QUIET, 'the page to settle');
    await page.evaluate(PROBE);
    await focusComposer(page);
    const cdp = await browser.context.newCDPSession(tab);
    const text = TEXT.repeat(2).slice(round * 7, round * 7 + PER_ROUND);
    const result = await traced(cdp, () => typeText(page, text, false));
    await clearComposer(page);
    return result;
  } finally {
    await tab.close();
  }
}

async function inChromium(history, items) {
  if (!serviceUrl) return console.log('Chromium: skipped (PELKO_ACCOUNT_SERVICE_URL is not set)');
  if (!existsSync(join(distDir, 'index.html'))) return console.log(`Chromium: no web build at ${distDir}; run npm run build in web/`);
  const server = await servePage(distDir);
  const browser = await launchChromium();
  try {
    // One account per condition: the full strip's history reaches its account
    // copy, which would fill the empty strip of the same account.
    const protocol = await loadProtocol();
    const sessions = {};
    for (const condition of ['full', 'empty']) {
      const { bridge, user } = await signedInBridge(serviceUrl, protocol, await seedAccount(0, 0, { prefix: 'bench-clipboard' }));
      sessions[condition] = { bridge: toService(bridge), user, history };
    }
    const results = { full: { samples: [], tasks: [] }, empty: { samples: [], tasks: [] } };
    for (let round = 0; round < ROUNDS; round += 1) {
      for (const [condition, list] of [['full', items], ['empty', []]]) {
        const { samples, tasks } = await typeWithStrip(browser, server, sessions[condition], list, round);
        results[condition].samples.push(...samples);
        results[condition].tasks.push(...tasks);
      }
    }
    report(results);
  } finally {
    await browser.close();
    await server.close();
  }
}

function report({ full, empty }) {
  const keys = full.samples.length;
  const stamped = [...full.samples, ...empty.samples].every((s) => s.stamped);
  console.log(`Chromium: ${keys} keys per condition (${ROUNDS} page loads each, ${WARM_UP} warm-up keys left out of each)` + (stamped ? '' : ' (timed from the handler: the key events carried no usable time stamp)'));
  for (const [key, label] of [['frameMs', 'key to the next frame'], ['ms', 'key to that frame painted']]) {
    const [f50, f95, e50, e95] = [percentile(full.samples.map((s) => s[key]), 50), percentile(full.samples.map((s) => s[key]), 95), percentile(empty.samples.map((s) => s[key]), 50), percentile(empty.samples.map((s) => s[key]), 95)];
    console.log(
      `Chromium, ${label}: ${LIST_ITEMS}-item strip p50 ${ms(f50)}, p95 ${ms(f95)}; empty strip p50 ${ms(e50)}, p95 ${ms(e95)}; ` +
        `ratio p50 ${(f50 / e50).toFixed(2)}, p95 ${(f95 / e95).toFixed(2)}`,
    );
  }
  const over = (samples) => samples.filter((s) => s.frameMs > FRAME_MS).length;
  const longest = (tasks) => (tasks.length ? `, longest ${ms(Math.max(...tasks))}` : '');
  console.log(`Chromium, keys whose next frame came after ${FRAME_MS} ms: ${LIST_ITEMS}-item strip ${over(full.samples)}, empty strip ${over(empty.samples)}`);
  console.log(`Chromium, main-thread tasks over ${FRAME_MS} ms while typing: ${LIST_ITEMS}-item strip ${full.tasks.length}${longest(full.tasks)}; empty strip ${empty.tasks.length}${longest(empty.tasks)}`);
}

async function main() {
  let history;
  let merged;
  try {
    history = await historyModule();
    merged = timeMerge(history, makeLists());
  } catch (error) {
    return console.log(`clipboard history: failed: ${error.stack || error.message}`);
  }
  if (merged.length !== LIST_ITEMS) return console.log(`Chromium: skipped (the merged list has ${merged.length} items, not ${LIST_ITEMS})`);
  await inChromium(history, merged).catch((error) => console.log(`Chromium: failed: ${error.stack || error.message}`));
}

await main();
