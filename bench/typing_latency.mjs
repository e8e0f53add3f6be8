// Typing latency of the composer with a long chat open: a key press to the
// next frame, and to that frame painted with the new character, while a chat of 500 messages
// (answers with maths, code and tables) is open above the composer; target
// p95 within one 16 ms frame, which holds only if the message list is not
// redrawn per key. The baseline is the same typing in the same page with no
// chat open, so the ratio is what the open chat adds. Measured in the real
// host (WebKitGTK, driven by WebKitWebDriver) and in Chromium (the built page
// with the host stand-in), in rounds that alternate the two conditions.
// usage (needs a display and the account service of PELKO_ACCOUNT_SERVICE_URL):
//   node bench/typing_latency.mjs [build dir, default build/test]
// The host and the page are taken from the build dir; the build needs
// -DPELKO_AUTOMATION=ON (the test build has it) and must talk to that service.
// Each run seeds a fresh account with the one long chat. PELKO_BENCH_PROFILE=1
// prints where Chromium's main thread spent its time while typing with the
// chat open.
// It reports, it does not judge: always exits 0 after printing.
import { existsSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { launchChromium } from '../e2e/lib/browser.mjs';
import { loadProtocol } from '../e2e/lib/protocol.mjs';
import { ESCAPE, PROBE, WARM_UP, clearComposer, focusComposer, typeText, until } from './composerTyping.mjs';
import { percentile } from './lib.mjs';
import { answerText, seedAccount } from './seedAccount.mjs';
import { servePage, signedInBridge, standInPage, topSelfTime } from './standInPage.mjs';

const buildDir = resolve(process.argv[2] ?? 'build/test');
// The host and the page both come from the build dir; the host driver reads PELKO_BIN.
process.env.PELKO_BIN = join(buildDir, 'pelko_desktop', 'pelko');
const distDir = join(buildDir, 'pelko_desktop', 'assets', 'web-dist');
const serviceUrl = (process.env.PELKO_ACCOUNT_SERVICE_URL || '').trim().replace(/\/+$/, '');
const FRAME_MS = 16;
const MESSAGES = 500;
const ROUNDS = 3;
const TEXT = 'the quick brown fox jumps over the lazy dog 0123456789 ';
const PER_ROUND = 45;

// The long chat's card in the strip; the sign-in leaves a chat of its own there.
const cardOf = (account) => `.pelko-chat-strip [data-chat-id^="history:${account.conversationIds[0]}:"]`;

/** An answer of the long chat: the restore bench's, with a formula inline and one on its own. */
const answerWithMaths = (i, j) =>
  `${answerText(i, j)}\n\nThe error budget left after step ${j} is $b_{${j}} = 1 - \\frac{e_${j}}{n}$, and the tail we watch is\n\n` +
  `$$\np_{95} = \\inf\\left\\{ t : \\frac{1}{n}\\sum_{k=1}^{n} \\mathbf{1}[x_k \\le t] \\ge 0.95 \\right\\}\n$$`;

// The open chat's rows, once every one is mounted and the panel has not
// changed for half a second (maths typeset, older rows in).
const CHAT_SETTLED = `(() => {
  const panel = document.querySelector('.pelko-chat-panel');
  const rows = panel?.querySelectorAll('.pelko-chat-messages [data-role]').length ?? 0;
  if (rows < ${MESSAGES}) return false;
  if (window.__panelQuiet?.panel !== panel) {
    const quiet = { panel, at: performance.now() };
    quiet.observer = new MutationObserver(() => (quiet.at = performance.now()));
    quiet.observer.observe(panel, { subtree: true, childList: true, attributes: true, characterData: true });
    window.__panelQuiet = quiet;
  }
  // Settled: the watch ends, so that it costs nothing while keys are timed.
  if (performance.now() - window.__panelQuiet.at <= 500) return false;
  window.__panelQuiet.observer.disconnect();
  return true;
})()`;

/**
 * Alternating rounds: the long chat opened from the strip and typed in, then
 * closed and the main composer typed in. `profile` wraps the first round's
 * typing in the chat.
 */
async function measure(page, card, { profile } = {}) {
  await page.evaluate(PROBE);
  const withChat = [];
  const noChat = [];
  for (let round = 0; round < ROUNDS; round++) {
    const text = TEXT.repeat(2).slice(round * 7, round * 7 + PER_ROUND);
    await page.click(`${card} > button`);
    await until(page, CHAT_SETTLED, `the ${MESSAGES} rows of the chat`, 60000);
    await focusComposer(page);
    const typed = round === 0 && profile ? await profile(() => typeText(page, text, true)) : await typeText(page, text, true);
    withChat.push(...typed);
    await clearComposer(page);
    // With its draft empty, Escape closes the chat.
    await page.pressKey(ESCAPE);
    await until(page, "!document.querySelector('.pelko-chat-panel')", 'the chat to close', 5000);
    await focusComposer(page);
    noChat.push(...(await typeText(page, text, false)));
    await clearComposer(page);
  }
  return { withChat, noChat, stamped: [...withChat, ...noChat].every((s) => s.stamped) };
}

// Two ends per key: the next frame beginning (its animation-frame callback, so
// the key's own work is done) and that frame painted.
const MEASURES = [
  ['frameMs', 'key to the next frame'],
  ['ms', 'key to that frame painted'],
];

function report(where, result) {
  const ms = (value) => `${value.toFixed(1)} ms`;
  for (const [key, label] of MEASURES) {
    const [withChat, noChat] = [result.withChat.map((s) => s[key]), result.noChat.map((s) => s[key])];
    const [c50, c95, b50, b95] = [percentile(withChat, 50), percentile(withChat, 95), percentile(noChat, 50), percentile(noChat, 95)];
    console.log(
      `${where}, ${label}: ${MESSAGES}-message chat open p50 ${ms(c50)}, p95 ${ms(c95)}; no chat open p50 ${ms(b50)}, p95 ${ms(b95)}; ` +
        `ratio p50 ${(c50 / b50).toFixed(2)}, p95 ${(c95 / b95).toFixed(2)}; chat-open p95 within ${FRAME_MS} ms: ${c95 <= FRAME_MS ? 'yes' : 'no'}` +
        (result.stamped ? '' : ' (timed from the handler: the key events carried no usable time stamp)'),
    );
  }
}

async function inHost(account) {
  // Imported here: the driver reads PELKO_BIN when it loads.
  const { hostUnavailable, makeHome, startHost, waitUntil } = await import('../e2e/lib/webkitHost.mjs');
  const { signInAsGuest, signedIn } = await import('../e2e/lib/hostFlows.mjs');
  if (hostUnavailable) return console.log(`real host: skipped (${hostUnavailable})`);
  if (!existsSync(process.env.PELKO_BIN)) return console.log(`real host: ${process.env.PELKO_BIN} is missing; build the pelko target`);
  const home = makeHome();
  let host;
  try {
    host = await startHost(home);
    await signInAsGuest(host, { email: account.email, password: account.password, button: 'Log in' });
    await signedIn(host);
    await waitUntil(() => host.execute('return !!document.querySelector(arguments[0]);', cardOf(account)), 'the long chat in the strip', 60000);
    const page = {
      evaluate: (expression) => host.execute(`return ${expression};`),
      pressKey: (key) => host.pressKey(key),
      click: (selector) => host.click(selector),
    };
    report('real host (WebKitGTK)', await measure(page, cardOf(account)));
  } finally {
    await host?.quit().catch(() => {});
    home.remove();
  }
}

async function inChromium(account) {
  if (!existsSync(join(distDir, 'index.html'))) return console.log(`Chromium: no web build at ${distDir}`);
  const server = await servePage(distDir);
  const browser = await launchChromium();
  try {
    const { bridge, user } = await signedInBridge(serviceUrl, await loadProtocol(), account);
    const tab = await standInPage(browser, { bridge, user });
    await tab.goto(`${server.origin}/index.html`);
    await tab.waitForFunction(() => window.__pelkoTest.listenedEvents().length === 2, null, { timeout: 30000 });
    await tab.evaluate(() => window.__pelkoTest.summon('open-command-bar'));
    await tab.waitForSelector(cardOf(account), { timeout: 60000 });
    const page = {
      evaluate: (expression) => tab.evaluate(expression),
      pressKey: (key) => tab.keyboard.press(key === ESCAPE ? 'Escape' : key),
      click: (selector) => tab.click(selector),
    };
    const profile = process.env.PELKO_BENCH_PROFILE
      ? async (typing) => {
          const cdp = await browser.context.newCDPSession(tab);
          await cdp.send('Profiler.enable');
          await cdp.send('Profiler.setSamplingInterval', { interval: 200 });
          await cdp.send('Profiler.start');
          const samples = await typing();
          const { profile: recorded } = await cdp.send('Profiler.stop');
          console.log(`Chromium main-thread self time while typing with the chat open:`);
          for (const [where, ms] of topSelfTime(recorded)) console.log(`  ${ms.toFixed(0).padStart(6)} ms  ${where}`);
          return samples;
        }
      : undefined;
    report('Chromium', await measure(page, cardOf(account), { profile }));
  } finally {
    await browser.close();
    await server.close();
  }
}

async function main() {
  if (!serviceUrl) return console.log('typing: PELKO_ACCOUNT_SERVICE_URL is not set');
  const seedStart = Date.now();
  const account = await seedAccount(1, MESSAGES, { prefix: 'bench-typing', answer: answerWithMaths });
  console.log(
    `typing: key press to the next frame and to that frame painted, ${ROUNDS * (PER_ROUND - WARM_UP)} keys per condition, ` +
      `with a ${MESSAGES}-message chat open against no chat open (seeded in ${((Date.now() - seedStart) / 1000).toFixed(1)} s)`,
  );
  for (const [where, run] of [['real host', inHost], ['Chromium', inChromium]]) {
    try {
      await run(account);
    } catch (error) {
      console.log(`${where}: failed: ${error.message}`);
    }
  }
}

await main().catch((error) => console.log(`typing: failed: ${error.stack || error.message}`));
