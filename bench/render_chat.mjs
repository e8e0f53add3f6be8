// Answer rendering benchmark: a chat of 500 messages with maths, code and
// tables, drawn by the real renderer in Chromium, against the same chat drawn
// as plain text. Prints the time from opening the chat (in a running page
// whose renderer is loaded, as in the app; and, for reference, with the page)
// to the last visible row painted, and the longest main-thread task while scrolling to the top,
// each as a ratio to the plain-text baseline.
// usage: node bench/render_chat.mjs   (needs /usr/bin/chromium; builds its own page)
// It reports, it does not judge: always exits 0 after printing.
import { mkdtempSync, rmSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { CHROMIUM, launch } from './chromium.mjs';
import { median, serveStatic } from './lib.mjs';
import { LAST_VISIBLE_ROW_PAINTED, MESSAGES, RUNS, SCROLL_STEP_PX, SCROLL_TO_TOP, chat, printRatios } from './renderChatPage.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const webDir = join(root, 'web');

// ---- the page ---------------------------------------------------------------

async function buildPage(outDir) {
  const { build } = await import(pathToFileURL(join(webDir, 'node_modules', 'vite', 'dist', 'node', 'index.js')).href);
  await build({
    root: webDir,
    configFile: join(webDir, 'vite.config.ts'),
    logLevel: 'warn',
    build: { outDir, emptyOutDir: true, rollupOptions: { input: { chat: join(webDir, 'render', 'demo', 'chat.html') } } },
  });
}

async function openPage(browser, url, chatData, warm) {
  const { targetId } = await browser.send('Target.createTarget', { url: 'about:blank' });
  const { sessionId } = await browser.send('Target.attachToTarget', { targetId, flatten: true });
  const page = (method, params) => browser.send(method, params, sessionId);
  await page('Page.enable');
  await page('Runtime.enable');
  await page('Page.addScriptToEvaluateOnNewDocument', {
    source: `window[${JSON.stringify(warm ? 'pelkoDemoChatLater' : 'pelkoDemoChat')}] = ${JSON.stringify(chatData)};
      window.pelkoLongTasks = [];
      new PerformanceObserver((list) => { for (const e of list.getEntries()) window.pelkoLongTasks.push(e.duration); })
        .observe({ type: 'longtask', buffered: true });`,
  });
  await page('Page.navigate', { url });
  const evaluate = async (expression) => {
    const { result, exceptionDetails } = await page('Runtime.evaluate', { expression, awaitPromise: true, returnByValue: true });
    if (exceptionDetails) throw new Error(exceptionDetails.exception?.description ?? exceptionDetails.text);
    return result.value;
  };
  evaluate.close = () => browser.send('Target.closeTarget', { targetId });
  return evaluate;
}

// Cold: the page opens with the chat. Warm: the chat opens in a page that is
// up and has its renderer loaded, as in the app; timed from the mount.
async function measure(url, mode) {
  const profile = mkdtempSync(join(tmpdir(), 'pelko-render-bench-'));
  const browser = launch(profile);
  try {
    const cold = await openPage(browser, url, chat(mode), false);
    const coldPaintedMs = await cold(LAST_VISIBLE_ROW_PAINTED);
    await cold.close();
    const evaluate = await openPage(browser, url, chat(mode), true);
    await evaluate(`new Promise((ok) => { const wait = () => (window.pelkoWarmDemo ? window.pelkoWarmDemo().then(ok) : setTimeout(wait, 10)); wait(); })`);
    await evaluate('window.pelkoMountDemoChat(window.pelkoDemoChatLater)');
    const paintedMs = (await evaluate(LAST_VISIBLE_ROW_PAINTED)) - (await evaluate('window.pelkoDemoMountedAt'));
    return { coldPaintedMs, paintedMs, ...(await evaluate(SCROLL_TO_TOP)) };
  } finally {
    await browser.close();
    rmSync(profile, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  }
}

async function main() {
  if (!existsSync(CHROMIUM)) {
    console.log(`render chat: no Chromium at ${CHROMIUM}`);
    return;
  }
  const outDir = mkdtempSync(join(tmpdir(), 'pelko-render-page-'));
  let server;
  try {
    await buildPage(outDir);
    server = await serveStatic(outDir);
    const url = `http://127.0.0.1:${server.address().port}/render/demo/chat.html`;
    const runs = { plain: [], rendered: [] };
    for (let run = 0; run < RUNS; run += 1) {
      for (const mode of ['plain', 'rendered']) runs[mode].push(await measure(url, mode));
    }
    console.log(`chat: ${MESSAGES} messages (answers with maths, code and tables), median of ${RUNS} runs`);
    printRatios(runs, median, [
      ['paintedMs', 'chat opened in a running page to last visible row painted (target <= 1000 ms)'],
      ['coldPaintedMs', 'page opened with the chat to last visible row painted'],
      ['longestTask', 'longest main-thread task scrolling to the top'],
      ['longestStall', 'longest main-thread stall scrolling to the top'],
      ['longestFrame', 'longest frame scrolling to the top'],
      ['scrollMs', `scrolling to the top, ${SCROLL_STEP_PX} px a frame`],
    ]);
  } catch (error) {
    console.log(`render chat: failed: ${error.message}`);
  } finally {
    server?.close();
    rmSync(outDir, { recursive: true, force: true });
  }
}

await main();
