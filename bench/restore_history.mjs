// History restore benchmark: an account with 200 conversations of 50
// messages each on the account service, opened in the built page (Chromium,
// with the host stand-in) by a user already signed in. Prints the time from
// the page's start to the strip drawn (the first page of the history, then
// every conversation), the time from the history request to the strip drawn,
// and the longest main-thread task and frame in that span; each against the
// same page restoring an account of one short conversation (the baseline).
// Targets: strip drawn (the first page, more cards than it shows) within 1 s of
// the history request, no task over 50 ms.
// usage: node bench/restore_history.mjs   (needs the account service of
// PELKO_ACCOUNT_SERVICE_URL, a web build in PELKO_WEB_DIST or web/dist, and
// /usr/bin/chromium or CHROMIUM). With PELKO_BIN and WebKitWebDriver it also
// restores the large account inside the real host: from the host's start
// without the cached list to the strip drawn, and the longest frame meanwhile (the
// webview reports no long tasks). It reports, it does not judge: always exits 0.
// PELKO_BENCH_ACCOUNT=<email> reuses an account an earlier run seeded;
// PELKO_BENCH_PROFILE=1 prints where the page's main thread spent its time.
import { existsSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { median } from './lib.mjs';
import { PASSWORD, seedAccount } from './seedAccount.mjs';
import { servePage, signedInBridge, standInPage, topSelfTime } from './standInPage.mjs';
import { launchChromium } from '../e2e/lib/browser.mjs';
import { loadProtocol } from '../e2e/lib/protocol.mjs';
import { openBar, signInAsGuest, signedIn } from '../e2e/lib/hostFlows.mjs';
import { hostUnavailable, makeHome, startHost, waitUntil } from '../e2e/lib/webkitHost.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const distDir = resolve(process.env.PELKO_WEB_DIST || join(root, 'web', 'dist'));
const serviceUrl = (process.env.PELKO_ACCOUNT_SERVICE_URL || '').trim().replace(/\/+$/, '');
const CONVERSATIONS = Number(process.env.PELKO_BENCH_CONVERSATIONS || 200);
const MESSAGES = 50;
const RUNS = 3;

// ---- one restore in the page -----------------------------------------------------

// In the page before anything else: long tasks, frame gaps, and the moments the
// strip first holds the first history page and then every conversation.
function pageProbe({ want, firstPage }) {
  const probe = { longTasks: [], frames: [], firstPageAt: null, allAt: null };
  window.__restoreProbe = probe;
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) probe.longTasks.push({ at: performance.timeOrigin + entry.startTime, duration: entry.duration });
  }).observe({ type: 'longtask', buffered: true });
  let last = performance.now();
  const painted = (field) => requestAnimationFrame(() => requestAnimationFrame(() => (probe[field] ??= Date.now())));
  const tick = () => {
    const now = performance.now();
    probe.frames.push({ at: performance.timeOrigin + now, gap: now - last });
    last = now;
    const cards = document.querySelectorAll('.pelko-chat-strip [data-chat-id^="history:"]').length;
    if (cards >= firstPage && probe.firstPageAt === null && !probe.firstPending) {
      probe.firstPending = true;
      painted('firstPageAt');
    }
    if (cards >= want && probe.allAt === null && !probe.allPending) {
      probe.allPending = true;
      painted('allAt');
    }
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
}

async function restoreOnce(browser, origin, protocol, account, { profile = false } = {}) {
  const { bridge, user } = await signedInBridge(serviceUrl, protocol, account);
  let historyAt = null;
  const page = await standInPage(browser, {
    bridge,
    user,
    onCall: (cmd, args) => {
      if (historyAt === null && cmd === 'plugin:http|fetch' && /\/conversation\/history\?/.test(args?.clientConfig?.url ?? '')) historyAt = Date.now();
    },
  });
  try {
    await page.addInitScript(pageProbe, { want: account.conversations, firstPage: Math.min(50, account.conversations) });
    const cdp = profile ? await browser.context.newCDPSession(page) : null;
    if (cdp) {
      await cdp.send('Profiler.enable');
      await cdp.send('Profiler.setSamplingInterval', { interval: 200 });
      await cdp.send('Profiler.start');
    }
    await page.goto(`${origin}/index.html`);
    await page.waitForFunction(() => window.__pelkoTest.listenedEvents().length === 2, null, { timeout: 30000 });
    await page.evaluate(() => window.__pelkoTest.summon('open-command-bar'));
    await page.waitForFunction(() => window.__restoreProbe.allAt !== null, null, { timeout: 120000, polling: 100 });
    // Work that follows the last card (the cache write among others) still counts.
    await page.waitForTimeout(1500);
    const probe = await page.evaluate(() => ({ ...window.__restoreProbe, timeOrigin: performance.timeOrigin }));
    if (cdp) {
      const { profile: recorded } = await cdp.send('Profiler.stop');
      console.log('main-thread self time, whole page life:');
      for (const [where, ms] of topSelfTime(recorded)) console.log(`  ${ms.toFixed(0).padStart(6)} ms  ${where}`);
    }
    const end = probe.allAt + 1500;
    const inSpan = (at) => at >= historyAt && at <= end;
    return {
      startToFirstPage: probe.firstPageAt - probe.timeOrigin,
      startToAll: probe.allAt - probe.timeOrigin,
      historyToFirstPage: probe.firstPageAt - historyAt,
      historyToAll: probe.allAt - historyAt,
      longestTask: Math.max(0, ...probe.longTasks.filter((t) => inSpan(t.at)).map((t) => t.duration)),
      longestFrame: Math.max(0, ...probe.frames.filter((f) => inSpan(f.at)).map((f) => f.gap)),
    };
  } finally {
    await page.close().catch(() => {});
  }
}

// In the host's page: frame gaps from now on, and the moments the strip holds the first page and every conversation.
const HOST_PROBE = `const probe = { frames: [], firstPageAt: null, allAt: null };
  window.__restoreProbe = probe;
  let last = performance.now();
  const tick = () => {
    const now = performance.now();
    probe.frames.push([now, now - last]);
    last = now;
    const cards = document.querySelectorAll('.pelko-chat-strip [data-chat-id^="history:"]').length;
    if (cards >= arguments[1] && probe.firstPageAt === null) probe.firstPageAt = now;
    if (cards >= arguments[0] && probe.allAt === null) probe.allAt = now;
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);`;

async function restoreInHost(account) {
  const home = makeHome();
  let host;
  try {
    host = await startHost(home);
    await signInAsGuest(host, { email: account.email, password: account.password, button: 'Log in' });
    await signedIn(host);
    // The first restore and the cache write after it end before the cache is dropped.
    await waitUntil(
      () => host.execute(`return document.querySelectorAll('.pelko-chat-strip [data-chat-id^="history:"]').length >= arguments[0];`, account.conversations),
      'the first restore',
      120000,
    );
    await new Promise((resolve) => setTimeout(resolve, 2000));
    const results = [];
    for (let run = 0; run < RUNS; run += 1) {
      // Start again without the cached list, as the first start after a sign-in does.
      await host.execute(`for (const key of Object.keys(localStorage)) if (key.includes('command-input:chat')) localStorage.removeItem(key);`);
      await host.quit();
      host = await startHost(home);
      await host.execute(HOST_PROBE, account.conversations, Math.min(50, account.conversations));
      await openBar(host);
      await waitUntil(() => host.execute('return window.__restoreProbe.allAt !== null;'), 'every conversation in the strip', 120000);
      await new Promise((resolve) => setTimeout(resolve, 1500));
      const probe = await host.execute('return window.__restoreProbe;');
      results.push({
        startToFirstPage: probe.firstPageAt,
        startToAll: probe.allAt,
        longestFrame: Math.max(0, ...probe.frames.map(([, gap]) => gap)),
      });
    }
    return results;
  } finally {
    await host?.quit().catch(() => {});
    home.remove();
  }
}

async function main() {
  if (!serviceUrl) return console.log('restore history: PELKO_ACCOUNT_SERVICE_URL is not set');
  if (!existsSync(join(distDir, 'index.html'))) return console.log(`restore history: no web build at ${distDir}`);
  const seedStart = Date.now();
  const reused = process.env.PELKO_BENCH_ACCOUNT;
  const large = reused ? { email: reused, password: PASSWORD, conversations: CONVERSATIONS } : await seedAccount(CONVERSATIONS, MESSAGES);
  const small = await seedAccount(1, 2);
  if (!reused) console.log(`seeded ${CONVERSATIONS} conversations x ${MESSAGES} messages in ${((Date.now() - seedStart) / 1000).toFixed(1)} s`);
  if (process.env.PELKO_BENCH_HOST_ONLY) return reportHost(large, small);
  const server = await servePage(distDir);
  const protocol = await loadProtocol();
  const runs = { large: [], small: [] };
  try {
    for (let run = 0; run < RUNS; run += 1) {
      for (const [name, account] of [['small', small], ['large', large]]) {
        const browser = await launchChromium();
        try {
          const profile = !!process.env.PELKO_BENCH_PROFILE && name === 'large' && run === 0;
          runs[name].push(await restoreOnce(browser, server.origin, protocol, account, { profile }));
        } finally {
          await browser.close();
        }
      }
    }
  } finally {
    await server.close();
  }
  const fmt = (ms) => `${ms.toFixed(0)} ms`;
  console.log(`history restore in Chromium: ${CONVERSATIONS} conversations x ${MESSAGES} messages against 1 x 2 (baseline), median of ${RUNS} runs`);
  for (const [key, label, target] of [
    ['startToFirstPage', 'page start to the first history page in the strip', null],
    ['startToAll', 'page start to every conversation in the strip', null],
    ['historyToFirstPage', 'history request to the strip drawn with the first history page', 1000],
    ['historyToAll', 'history request to every conversation in the strip (older pages come in the background)', null],
    ['longestTask', 'longest main-thread task (50 ms or more) from the history request on', 50],
    ['longestFrame', 'longest frame from the history request on', null],
  ]) {
    const value = median(runs.large.map((r) => r[key]));
    const base = median(runs.small.map((r) => r[key]));
    const ratio = base > 0 ? `${(value / base).toFixed(2)}x` : 'n/a';
    console.log(`${label}: ${fmt(value)}, baseline ${fmt(base)}, ratio ${ratio}${target ? ` (target <= ${target} ms)` : ''}`);
  }
  await reportHost(large, small);
}

async function reportHost(large, small) {
  if (hostUnavailable) return console.log(`history restore in the host: skipped (${hostUnavailable})`);
  const runs = { large: await restoreInHost(large), small: await restoreInHost(small) };
  console.log(`history restore in the real host: ${CONVERSATIONS} conversations x ${MESSAGES} messages against 1 x 2 (baseline), median of ${RUNS} runs`);
  for (const [key, label] of [
    ['startToFirstPage', 'page start to the first history page in the strip'],
    ['startToAll', 'page start to every conversation in the strip'],
    ['longestFrame', 'longest frame after the page started'],
  ]) {
    const value = median(runs.large.map((r) => r[key]));
    const base = median(runs.small.map((r) => r[key]));
    console.log(`${label}: ${value.toFixed(0)} ms, baseline ${base.toFixed(0)} ms, ratio ${base > 0 ? (value / base).toFixed(2) : 'n/a'}x`);
  }
}

await main().catch((error) => console.log(`restore history: failed: ${error.stack || error.message}`));
