// Answer rendering benchmark: a chat of 500 messages with maths, code and
// tables, drawn by the real renderer in Chromium, against the same chat drawn
// as plain text. Prints the time from opening the page to the last visible
// row painted, and the longest main-thread task while scrolling to the top,
// each as a ratio to the plain-text baseline.
// usage: node bench/render_chat.mjs   (needs /usr/bin/chromium; builds its own page)
// It reports, it does not judge: always exits 0 after printing.
import { spawn } from 'node:child_process';
import { createServer } from 'node:http';
import { mkdtempSync, readFileSync, rmSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, extname, join, normalize, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { median } from './lib.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const webDir = join(root, 'web');
const CHROMIUM = process.env.PELKO_CHROMIUM || '/usr/bin/chromium';
const MESSAGES = 500;
const RUNS = 3;
const CHROMIUM_FLAGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--no-first-run',
  '--disable-sync',
  '--window-size=1280,900',
  '--remote-debugging-pipe',
];

// ---- the chat -------------------------------------------------------------

function answer(i) {
  const n = i + 1;
  const parts = [
    `## Result ${n}\n\nThe value is $x_${n} = \\frac{${n}}{${n + 1}}$ and the sum $\\sum_{k=1}^{${n}} k = ${(n * (n + 1)) / 2}$.`,
    `$$\n\\int_0^{${n}} t^2\\,dt = \\frac{${n}^3}{3}\n$$`,
    `| item | count | share |\n|---|---|---|\n| alpha | ${n} | ${(n % 7) * 10}% |\n| beta | ${n * 2} | ${(n % 5) * 12}% |\n| gamma | ${n * 3} | 18% |`,
    i % 2
      ? `\`\`\`python\ndef total_${n}(values):\n    """Sum of the values."""\n    return sum(v * ${n} for v in values if v > 0)\n\nprint(total_${n}([1, 2, 3]))\n\`\`\``
      : `\`\`\`ts\nexport function scale${n}(xs: number[]): number[] {\n  // double and shift\n  return xs.map((x) => x * 2 + ${n});\n}\n\`\`\``,
    `- first point with **bold** text and \`inline code\`\n- second point, see [docs](https://example.com/${n})\n- third point: ${'lorem ipsum dolor sit amet '.repeat(3).trim()}`,
  ];
  return parts.join('\n\n');
}

function chat(mode) {
  const messages = [];
  for (let i = 0; i < MESSAGES / 2; i += 1) {
    messages.push({ role: 'user', text: `Question ${i + 1}: compute the totals and show the formula, a table and code.` });
    messages.push({ role: 'assistant', text: answer(i) });
  }
  return { mode, messages };
}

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

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.woff2': 'font/woff2', '.woff': 'font/woff', '.ttf': 'font/ttf', '.svg': 'image/svg+xml' };

function serve(dir) {
  const server = createServer((req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url, 'http://x').pathname)).replace(/^(\.\.[/\\])+/, '');
    const file = join(dir, path);
    if (!file.startsWith(dir) || !existsSync(file)) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' }).end(readFileSync(file));
  });
  return new Promise((ok) => server.listen(0, '127.0.0.1', () => ok(server)));
}

// ---- a small DevTools client over Chromium's pipe -------------------------------

function launch(profile) {
  const child = spawn(CHROMIUM, [...CHROMIUM_FLAGS, `--user-data-dir=${profile}`, 'about:blank'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe', 'pipe'],
  });
  const [toBrowser, fromBrowser] = [child.stdio[3], child.stdio[4]];
  let nextId = 1;
  const waiting = new Map();
  const listeners = new Set();
  let buffer = '';
  fromBrowser.on('data', (chunk) => {
    buffer += chunk.toString('utf8');
    let end;
    while ((end = buffer.indexOf('\0')) >= 0) {
      const message = JSON.parse(buffer.slice(0, end));
      buffer = buffer.slice(end + 1);
      if (message.id && waiting.has(message.id)) {
        const { ok, fail } = waiting.get(message.id);
        waiting.delete(message.id);
        if (message.error) fail(new Error(message.error.message));
        else ok(message.result);
      } else {
        for (const listener of listeners) listener(message);
      }
    }
  });
  const send = (method, params = {}, sessionId) =>
    new Promise((ok, fail) => {
      const id = nextId++;
      waiting.set(id, { ok, fail });
      toBrowser.write(`${JSON.stringify({ id, method, params, ...(sessionId ? { sessionId } : {}) })}\0`);
    });
  // Ask the browser to close so its helper processes end with it.
  const close = async () => {
    const exited = new Promise((ok) => (child.exitCode !== null ? ok() : child.once('exit', ok)));
    send('Browser.close').catch(() => {});
    const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
    await exited;
    clearTimeout(timer);
  };
  return { send, close, listeners };
}

async function openPage(browser, url, chatData) {
  const { targetId } = await browser.send('Target.createTarget', { url: 'about:blank' });
  const { sessionId } = await browser.send('Target.attachToTarget', { targetId, flatten: true });
  const page = (method, params) => browser.send(method, params, sessionId);
  await page('Page.enable');
  await page('Runtime.enable');
  await page('Page.addScriptToEvaluateOnNewDocument', {
    source: `window.pelkoDemoChat = ${JSON.stringify(chatData)};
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
  return evaluate;
}

// In the page: wait (with a deadline) until every row in view shows its final
// content, then two frames for the paint; the time is since navigation start.
// A row still showing its text as written, waiting for its turn to be drawn,
// is not final either.
const LAST_VISIBLE_ROW_PAINTED = `new Promise((ok, fail) => {
  const deadline = performance.now() + 60000;
  const placeholders = /Rendering\\.\\.\\.|Rendering chart\\.\\.\\./;
  const standIns = '.pelko-answer-stand-in, .pelko-user-text-stand-in';
  const settled = () => {
    const list = document.getElementById('pelko-demo-list');
    if (!list || list.children.length === 0) return false;
    const box = list.getBoundingClientRect();
    const visible = [...list.children].filter((row) => {
      const r = row.getBoundingClientRect();
      return r.bottom > box.top && r.top < box.bottom;
    });
    return visible.length > 0 && visible.every((row) => !placeholders.test(row.textContent) && !row.querySelector(standIns));
  };
  const check = () => {
    if (performance.now() > deadline) return fail(new Error('rows never settled'));
    if (!settled()) return requestAnimationFrame(check);
    requestAnimationFrame(() => requestAnimationFrame(() => ok(performance.now())));
  };
  check();
})`;

const SCROLL_STEP_PX = 1000;
const SCROLL_TO_TOP = `new Promise((ok, fail) => {
  const SCROLL_STEP_PX = ${SCROLL_STEP_PX};
  window.pelkoDemoPinned = false;
  const list = document.getElementById('pelko-demo-list');
  const started = performance.now();
  const deadline = started + 300000;
  window.pelkoLongTasks.length = 0;
  let last = performance.now();
  let longestFrame = 0;
  const step = () => {
    const now = performance.now();
    longestFrame = Math.max(longestFrame, now - last);
    last = now;
    if (now > deadline) return fail(new Error('scrolling never reached the top'));
    // The top is the chat's first message: a list that mounts older rows as it goes has more above.
    if (list.scrollTop <= 0 && list.firstElementChild?.dataset.row === '0') {
      // Let the last long tasks be reported.
      return setTimeout(() => ok({ longestTask: Math.max(0, ...window.pelkoLongTasks), longestFrame, scrollMs: performance.now() - started }), 300);
    }
    list.scrollTop = Math.max(0, list.scrollTop - SCROLL_STEP_PX);
    requestAnimationFrame(step);
  };
  requestAnimationFrame(step);
})`;

async function measure(url, mode) {
  const profile = mkdtempSync(join(tmpdir(), 'pelko-render-bench-'));
  const browser = launch(profile);
  try {
    const evaluate = await openPage(browser, url, chat(mode));
    const paintedMs = await evaluate(LAST_VISIBLE_ROW_PAINTED);
    const { longestTask, longestFrame, scrollMs } = await evaluate(SCROLL_TO_TOP);
    return { paintedMs, longestTask, longestFrame, scrollMs };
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
    server = await serve(outDir);
    const url = `http://127.0.0.1:${server.address().port}/render/demo/chat.html`;
    const runs = { plain: [], rendered: [] };
    for (let run = 0; run < RUNS; run += 1) {
      for (const mode of ['plain', 'rendered']) runs[mode].push(await measure(url, mode));
    }
    const summary = (mode, key) => median(runs[mode].map((r) => r[key]));
    const fmt = (ms) => `${ms.toFixed(1)} ms`;
    console.log(`chat: ${MESSAGES} messages (answers with maths, code and tables), median of ${RUNS} runs`);
    for (const [key, label] of [
      ['paintedMs', 'open to last visible row painted'],
      ['longestTask', 'longest main-thread task scrolling to the top'],
      ['longestFrame', 'longest frame scrolling to the top'],
      ['scrollMs', `scrolling to the top, ${SCROLL_STEP_PX} px a frame`],
    ]) {
      const plain = summary('plain', key);
      const rendered = summary('rendered', key);
      const ratio = plain > 0 ? (rendered / plain).toFixed(2) : 'n/a (no task of 50 ms or more in plain text)';
      console.log(`${label}: rendered ${fmt(rendered)}, plain text ${fmt(plain)}, ratio ${ratio}`);
    }
  } catch (error) {
    console.log(`render chat: failed: ${error.message}`);
  } finally {
    server?.close();
    rmSync(outDir, { recursive: true, force: true });
  }
}

await main();
