// History restore benchmark: an account with 200 conversations of 50
// messages each on the account service, opened in the built page (Chromium,
// with the host stand-in) by a user already signed in. Prints the time from
// the page's start to the strip drawn (the first page of the history, then
// every conversation), the time from the history request to the strip drawn,
// and the longest main-thread task and frame in that span; each against the
// same page restoring an account of one short conversation (the baseline).
// Targets: strip drawn within 1 s of the history request, no task over 50 ms.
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
import { launchChromium } from '../e2e/lib/browser.mjs';
import { SCRIPT_POLICY } from '../e2e/lib/contentPolicy.mjs';
import { createHttpBridge, pageStandIn } from '../e2e/lib/hostStandIn.mjs';
import { loadProtocol, protocolForPage } from '../e2e/lib/protocol.mjs';
import { serveDirectory } from '../e2e/lib/staticServer.mjs';
import { openBar, signInAsGuest, signedIn } from '../e2e/lib/hostFlows.mjs';
import { hostUnavailable, makeHome, startHost, waitUntil } from '../e2e/lib/webkitHost.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const distDir = resolve(process.env.PELKO_WEB_DIST || join(root, 'web', 'dist'));
const serviceUrl = (process.env.PELKO_ACCOUNT_SERVICE_URL || '').trim().replace(/\/+$/, '');
const api = `${serviceUrl}/api`;
const CONVERSATIONS = Number(process.env.PELKO_BENCH_CONVERSATIONS || 200);
const MESSAGES = 50;
const RUNS = 3;
const IN_FLIGHT = 8;
const SIGN_IN_KEY = 'pelko:auth:session:v1';
const PASSWORD = 'Bench-restore-42x';

// ---- the account on the service -------------------------------------------------

function client() {
  const cookies = new Map();
  return async (method, path, body, extraHeaders = {}) => {
    const headers = { 'content-type': 'application/json', ...extraHeaders };
    if (cookies.size) headers.cookie = [...cookies].map(([k, v]) => `${k}=${v}`).join('; ');
    const text = body === undefined ? '' : JSON.stringify(body);
    const response = await fetch(`${api}${path}`, { method, headers: { ...headers, 'content-length': String(Buffer.byteLength(text)) }, body: text || undefined });
    for (const line of response.headers.getSetCookie?.() ?? []) {
      const [pair] = line.split(';');
      const at = pair.indexOf('=');
      if (at > 0) cookies.set(pair.slice(0, at).trim(), pair.slice(at + 1).trim());
    }
    const answer = await response.json().catch(() => null);
    if (!response.ok) throw new Error(`${method} ${path}: ${response.status} ${JSON.stringify(answer)}`);
    return answer;
  };
}

function answerText(i, j) {
  return [
    `## Step ${j} of plan ${i}`,
    `Roll the service out region by region, watch the p95 latency and the error budget, and keep the previous build warm for a quick rollback.`,
    `| region | share | p95 |\n|---|---|---|\n| eu | ${(i * 7 + j) % 60}% | ${120 + j} ms |\n| us | ${(i * 3 + j) % 40}% | ${140 + j} ms |`,
    '```ts\nexport const canary = { share: 0.05, holdMinutes: 30 };\n```',
  ].join('\n\n');
}

async function seedAccount(conversations, messages) {
  const call = client();
  const email = `bench-restore-${Date.now().toString(36)}-${Math.random().toString(36).slice(2, 8)}@example.com`;
  const password = PASSWORD;
  await call('POST', '/sign-up', { login: email, password, entry: 'bench', referer: '', userLanguage: 'en' });
  const user = await call('POST', '/auth', undefined, { authorization: `Basic ${Buffer.from(`${email}:${password}`).toString('base64')}` });
  const projects = await call('GET', '/pelko-api/agents');
  const agents = projects.flatMap((project) => project.agents ?? []);
  const start = Date.now() - (conversations * messages + 60) * 60_000;
  const jobs = [];
  for (let i = 0; i < conversations; i += 1) {
    jobs.push(async () => {
      const agent = agents[i % agents.length];
      const thread = `bench-${i}`;
      const contact = await call('POST', '/pelko-api/chat-message/contact', { externalId: `admin_id:${user.id}:thread:${thread}`, name: email });
      const conversation = await call('POST', '/pelko-api/chat-message/conversation', { name: agent.name, contactId: contact.id, courseId: null });
      for (let j = 0; j < messages; j += 1) {
        const fromUser = j % 2 === 0;
        await call('PUT', `/pelko-api/chat-message/conversation/${conversation.id}/message`, {
          sendTime: new Date(start + (i * messages + j) * 60_000).toISOString(),
          text: fromUser ? `Question ${j / 2 + 1} about plan ${i}: how should we roll out the new build this week?` : answerText(i, j),
          senderId: fromUser ? contact.id : null,
          requestId: `bench-${i}-${j}`,
          agentId: fromUser ? null : agent.id,
          sourceUrl: null,
          attachments: null,
        });
      }
    });
  }
  let next = 0;
  await Promise.all(
    Array.from({ length: IN_FLIGHT }, async () => {
      while (next < jobs.length) await jobs[next++]();
    }),
  );
  return { email, password, conversations };
}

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

/** The functions with the most self time in a CPU profile of the page. */
function topSelfTime(profile, count = 15) {
  const byNode = new Map(profile.nodes.map((node) => [node.id, node]));
  const self = new Map();
  for (let i = 0; i < profile.samples.length; i += 1) {
    const node = byNode.get(profile.samples[i]);
    const { functionName, url, lineNumber } = node.callFrame;
    const key = `${functionName || '(anonymous)'} ${url.split('/').pop()}:${lineNumber + 1}`;
    self.set(key, (self.get(key) ?? 0) + (profile.timeDeltas[i] ?? 0) / 1000);
  }
  return [...self].sort((a, b) => b[1] - a[1]).slice(0, count);
}

async function restoreOnce(browser, origin, protocol, account, { profile = false } = {}) {
  const http = createHttpBridge([new URL(serviceUrl).origin], protocol);
  const bridge = (cmd, args) => http.handle(cmd, args);
  const value = async (cmd, args) => {
    const answer = await bridge(cmd, args);
    if (!answer.ok) throw new Error(`${cmd}: ${JSON.stringify(answer.error)}`);
    return answer.value;
  };
  // Sign in through the bridge, as the page would, so the bridge holds the session cookie.
  const rid = await value('plugin:http|fetch', {
    clientConfig: {
      url: `${api}/auth`,
      method: 'POST',
      headers: [['authorization', `Basic ${Buffer.from(`${account.email}:${account.password}`).toString('base64')}`], ['content-length', '0']],
    },
  });
  const sent = await value('plugin:http|fetch_send', { rid });
  const bytes = [];
  for (;;) {
    const piece = await value('plugin:http|fetch_read_body', { rid: sent.rid });
    if (piece.at(-1) === 1) break;
    bytes.push(...piece.slice(0, -1));
  }
  const user = JSON.parse(Buffer.from(bytes).toString('utf8'));

  let historyAt = null;
  const page = await browser.context.newPage();
  try {
    await page.exposeBinding('__pelkoHostHttp', (_source, cmd, args) => {
      if (historyAt === null && cmd === 'plugin:http|fetch' && /\/conversation\/history\?/.test(args?.clientConfig?.url ?? '')) historyAt = Date.now();
      // Bodies cross as Base64, as the host's script interface hands them over.
      return bridge(cmd, args).then((answer) =>
        cmd === 'plugin:http|fetch_read_body' && answer.ok ? { ok: true, bytes: Buffer.from(answer.value).toString('base64') } : answer,
      );
    });
    await page.route(/^https:\/\/(telegram\.org|accounts\.google\.com)\//, (route) => route.abort());
    await page.addInitScript(() => {
      const call = window.__pelkoHostHttp;
      window.__pelkoHostHttp = async (cmd, args) => {
        const answer = await call(cmd, args);
        return typeof answer.bytes === 'string' ? { ok: true, value: Uint8Array.fromBase64 ? Uint8Array.fromBase64(answer.bytes) : Uint8Array.from(atob(answer.bytes), (c) => c.charCodeAt(0)) } : answer;
      };
    });
    await page.addInitScript(pageStandIn, { protocol: await protocolForPage(), autostartEnabled: true, shortcut: 'CommandOrControl+Shift+Space' });
    await page.addInitScript(([key, record]) => localStorage.setItem(key, record), [SIGN_IN_KEY, JSON.stringify({ user })]);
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
  const server = await serveDirectory(distDir, { documentHeaders: { 'content-security-policy': SCRIPT_POLICY } });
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
    ['historyToFirstPage', 'history request to the first history page in the strip', null],
    ['historyToAll', 'history request to every conversation in the strip', 1000],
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
