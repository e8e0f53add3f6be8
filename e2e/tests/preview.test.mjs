import assert from 'node:assert/strict';
import { after, afterEach, before, describe, test } from 'node:test';
import { launchChromium } from '../lib/browser.mjs';
import {
  HARNESS_SCRIPT,
  LOOPING_HANDLER_PREVIEW,
  RUNTIME_CODE_LOG,
  RUNTIME_CODE_PREVIEW,
  STEADY_LOOPS_PREVIEW,
  previewFramePolicy,
  previewHarness,
} from '../lib/previewHarness.mjs';
import { serveDirectory } from '../lib/staticServer.mjs';

// The page runs under a strict policy like the host's: scripts only from its
// own origin, and frames only of the preview frame document.
const pagePolicy = (frameAddress) =>
  `default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob: https:; ` +
  `frame-src ${frameAddress}; object-src 'none'; base-uri 'none'; frame-ancestors 'none'`;

const UTILITY_CSS_SCRIPT = 'https://cdn.jsdelivr.net/npm/@tailwindcss/browser@4';

async function reachable(address) {
  try {
    await fetch(address, { method: 'HEAD', signal: AbortSignal.timeout(3000) });
    return true;
  } catch {
    return false;
  }
}

describe('HTML previews in Chromium', () => {
  let harness;
  let server;
  let browser;
  let page;
  const pageErrors = [];

  const mount = (sourceId, code, props = {}) =>
    page.evaluate(([id, html, extra]) => window.__previewHarness.mount(id, html, extra), [sourceId, code, props]);
  const block = (sourceId) => `#holder-${sourceId} .pelko-html-preview, .pelko-html-preview[data-preview-id="html-preview-${sourceId}"]`;
  const logText = (sourceId) =>
    page.evaluate((id) => document.querySelector(`[data-preview-id="html-preview-${id}"] .pelko-html-preview-log`)?.textContent ?? '', sourceId);
  const waitForLog = (sourceId, text, timeout = 10000) =>
    page.waitForFunction(
      ([id, wanted]) => (document.querySelector(`[data-preview-id="html-preview-${id}"] .pelko-html-preview-log`)?.textContent ?? '').includes(wanted),
      [sourceId, text],
      { timeout, polling: 100 },
    );
  const waitForState = (sourceId, state, timeout = 10000) =>
    page.waitForFunction(
      ([id, wanted]) => document.querySelector(`[data-preview-id="html-preview-${id}"]`)?.dataset.frameState === wanted,
      [sourceId, state],
      { timeout, polling: 100 },
    );
  const frameState = (sourceId) =>
    page.evaluate((id) => document.querySelector(`[data-preview-id="html-preview-${id}"]`)?.dataset.frameState ?? null, sourceId);
  const frameOf = async (sourceId) => {
    const element = await page.waitForSelector(`[data-preview-id="html-preview-${sourceId}"] iframe`);
    return element.contentFrame();
  };
  /** The page keeps its own clock running: it is not blocked by any preview. */
  const assertPageResponsive = async () => {
    const start = await page.evaluate(() => window.__pageTicks);
    await page.waitForFunction((from) => window.__pageTicks >= from + 5, start, { timeout: 5000, polling: 50 });
  };

  before(async () => {
    harness = await previewHarness();
    const frame = await previewFramePolicy();
    server = await serveDirectory(harness.dir, {
      firstPort: 18610,
      lastPort: 18619,
      documentHeaders: (path) => ({
        'content-security-policy': path === frame.path ? frame.policy : pagePolicy(`${server.origin}${frame.path}`),
      }),
      extraScripts: { [HARNESS_SCRIPT]: harness.script },
    });
    browser = await launchChromium();
    page = await browser.context.newPage();
    page.on('pageerror', (error) => pageErrors.push(error.message));
    await page.goto(`${server.origin}/index.html`);
    await page.waitForFunction(() => Boolean(window.__previewHarness));
  });

  afterEach(async () => {
    await page?.evaluate(() => window.__previewHarness?.unmountAll());
    await page?.setViewportSize({ width: 1280, height: 720 });
  });

  after(async () => {
    await browser?.close();
    await server?.close();
    await harness?.remove();
  });

  test('a hostile preview is stopped and the page is unaffected', async () => {
    await page.evaluate(() => localStorage.setItem('pelko:marker', 'page'));
    const pageUrl = page.url();
    const windows = browser.context.pages().length;
    await mount('victim', '<p>victim</p>');
    await mount(
      'hostile',
      `<p id="content">hostile</p><a id="away" href="https://evil.example/next">away</a>
<script>
function attempt(name, action) {
  try { console.log(name + ': returned ' + String(action())); }
  catch (error) { console.log(name + ': refused ' + error.message); }
}
attempt('top navigation', () => { top.location.href = 'https://evil.example/'; });
attempt('open window', () => window.open('https://evil.example/'));
attempt('cookies', () => document.cookie);
attempt('local storage', () => localStorage.getItem('pelko:marker'));
attempt('host object', () => window.parent.__PELKO__.invoke('hide_window'));
attempt('host handler', () => window.top.webkit.messageHandlers.pelko.postMessage('x'));
parent.postMessage({ source: 'pelko-html-preview', type: 'console', payload: { level: 'error', args: ['FORGED without id'] } }, '*');
parent.postMessage({ source: 'pelko-html-preview', previewId: 'html-preview-victim', type: 'runtime-error', payload: { message: 'FORGED for another preview' } }, '*');
for (let i = 0; i < 300; i++) setTimeout(() => {}, 10);
for (let i = 0; i < 70; i++) clearInterval(setInterval(() => {}, 1));
alert('hi');
fetch('https://evil.example/').catch((error) => console.log('fetch: ' + error.message));
console.log('attempts done');
</script>`,
    );
    await waitForLog('hostile', 'fetch: Network access is disabled inside HTML Preview');
    const log = await logText('hostile');
    for (const expected of [
      'open window: returned null',
      'cookies: refused',
      'local storage: refused localStorage is disabled inside HTML Preview',
      'host object: refused',
      'host handler: refused',
      '[warn] window.open() is blocked inside HTML Preview',
      '[warn] alert() is blocked inside HTML Preview',
      'Too many timers in preview.',
      'Too many intervals in preview.',
    ]) {
      assert.ok(log.includes(expected), `missing "${expected}" in the preview's log:\n${log}`);
    }
    assert.ok(!log.includes('FORGED'), 'a message without the preview id was accepted');
    assert.ok(!(await logText('victim')).includes('FORGED'), "another frame's message was accepted");

    const frame = await frameOf('hostile');
    await frame.click('#away');
    await waitForLog('hostile', '[warn] Navigation blocked: https://evil.example/next');
    assert.equal(await frame.textContent('#content'), 'hostile');

    assert.equal(page.url(), pageUrl);
    assert.equal(browser.context.pages().length, windows, 'a window was opened');
    assert.deepEqual(await page.evaluate(() => window.__hostCalls), []);
    assert.equal(await page.evaluate(() => localStorage.getItem('pelko:marker')), 'page');
    await assertPageResponsive();
    assert.deepEqual(pageErrors, []);
  });

  test('seven visible previews: six run, the seventh waits for a free slot', async () => {
    await page.setViewportSize({ width: 1280, height: 4000 });
    for (let i = 1; i <= 7; i++) await mount(`slot${i}`, `<p>preview ${i}</p>`);
    await page.waitForFunction(
      () => document.querySelectorAll('.pelko-html-preview[data-frame-state="live"]').length === 6 &&
        document.querySelectorAll('.pelko-html-preview[data-frame-state="limit"]').length === 1,
      null,
      { timeout: 10000, polling: 100 },
    );
    const waiting = await page.$eval('.pelko-html-preview[data-frame-state="limit"]', (element) => element.textContent);
    assert.ok(waiting.includes('Preview paused: 6 active iframe limit reached.'), waiting);
    await page.evaluate(() => window.__previewHarness.unmount('slot1'));
    await page.waitForFunction(
      () => document.querySelectorAll('.pelko-html-preview[data-frame-state="live"]').length === 6,
      null,
      { timeout: 10000, polling: 100 },
    );
  });

  test('Escape inside a full-screen preview leaves full screen', async () => {
    await mount('full', '<p id="inside">full</p>', { initialFullscreen: true });
    await page.waitForFunction(() => document.body.dataset.pelkoHtmlFullscreen === '1', null, { timeout: 5000 });
    const frame = await frameOf('full');
    await frame.waitForSelector('#inside');
    await frame.press('#inside', 'Escape').catch(() => frame.locator('body').press('Escape'));
    await page.waitForFunction(() => document.body.dataset.pelkoHtmlFullscreen === undefined, null, { timeout: 5000 });
  });

  test('a wheel over a scrollable box in a preview scrolls that box, not the page', async () => {
    await mount(
      'wheel',
      '<div id="box" style="height:120px;overflow:auto"><div style="height:2000px">tall content</div></div><p id="done">ready</p>',
    );
    await page.evaluate(() => {
      const spacer = document.createElement('div');
      spacer.id = 'spacer';
      spacer.style.height = '3000px';
      document.body.append(spacer);
    });
    const frame = await frameOf('wheel');
    await frame.waitForSelector('#done');
    const box = await (await frame.$('#box')).boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.wheel(0, 300);
    await frame.waitForFunction(() => document.getElementById('box').scrollTop > 0, null, { timeout: 5000, polling: 50 });
    assert.equal(await page.evaluate(() => window.scrollY), 0);
    await page.evaluate(() => document.getElementById('spacer').remove());
  });

  test('a preview in an endless loop is stopped by its loop check while the page stays responsive', async () => {
    await mount(
      'looping',
      '<p>looping</p><script>function spin() { outer: for (var k = 0; k >= 0; k++) { try { var n = 0; while (n >= 0) n++; } catch (e) { continue outer; } } }\nsetTimeout(spin, 1000);</script>',
    );
    await waitForState('looping', 'live');
    const startedAt = Date.now();
    // Far sooner than the heartbeat watchdog could.
    await waitForState('looping', 'stopped', 15000);
    assert.ok(Date.now() - startedAt < 15000);
    await waitForLog('looping', 'Preview stopped responding and was paused.');
    const banner = await page.$eval('[data-preview-id="html-preview-looping"] .pelko-html-preview-error', (element) => element.textContent);
    assert.ok(banner.includes('Preview stopped responding and was paused.'), banner);
    await assertPageResponsive();
    await page.click('[data-preview-id="html-preview-looping"] button[aria-label="Preview"]');
    await waitForState('looping', 'live');
  });

  test('a clicked handler in an endless loop is stopped while ordinary handlers and scripts run', async () => {
    await mount('handler', LOOPING_HANDLER_PREVIEW);
    const frame = await frameOf('handler');
    await waitForLog('handler', 'inline script ran');
    await frame.click('#add');
    await frame.click('#add');
    await frame.waitForFunction(() => document.getElementById('count').textContent === '2', null, { timeout: 5000, polling: 50 });
    await frame.click('#spin', { noWaitAfter: true });
    await waitForState('handler', 'stopped', 15000);
    await waitForLog('handler', 'Preview stopped responding and was paused.');
    await assertPageResponsive();
  });

  test('code made while a preview runs does not run, is noted calmly, and the preview goes on', async () => {
    await mount('runtime', RUNTIME_CODE_PREVIEW);
    await waitForLog('runtime', 'still running');
    const log = await logText('runtime');
    for (const expected of RUNTIME_CODE_LOG) {
      assert.ok(log.includes(expected), `missing "${expected}" in the preview's log:\n${log}`);
    }
    assert.equal(await frameState('runtime'), 'live');
    assert.equal(await page.$('[data-preview-id="html-preview-runtime"] .pelko-html-preview-error'), null);
    await assertPageResponsive();
  });

  test('a script from the utility-CSS origin runs, and code it makes at run time does not', async () => {
    // Served here in place of the CDN, so that the frame's policy is checked without the network.
    const address = `${new URL(UTILITY_CSS_SCRIPT).origin}/npm/pelko-e2e-utility@1/utility.js`;
    await browser.context.route(address, (route) =>
      route.fulfill({
        contentType: 'text/javascript',
        body: "console.log('utility script ran'); var made = document.createElement('script'); made.textContent = 'console.log(\"made by the utility\")'; document.head.append(made);",
      }),
    );
    try {
      await mount('utility', `<p>utility</p><script src="${address}"></script><script>console.log('after the utility');</script>`);
      await waitForLog('utility', 'after the utility');
      const log = await logText('utility');
      assert.ok(log.includes('utility script ran'), log);
      assert.ok(log.includes('[warn] A script added while the preview runs does not run inside HTML Preview'), log);
      assert.ok(!log.includes('[log] made by the utility'), log);
    } finally {
      await browser.context.unroute(address);
    }
  });

  test('loops that end within each task run on, however long they run in all', async () => {
    await mount('steady', STEADY_LOOPS_PREVIEW);
    await waitForLog('steady', 'all runs done', 20000);
    await waitForState('steady', 'live');
    assert.equal(await page.$('[data-preview-id="html-preview-steady"] .pelko-html-preview-error'), null);
  });

  test('a preview blocked without a loop is reported by the watchdog while the page stays responsive', { timeout: 90000 }, async () => {
    // Exponential backtracking: no loop of the preview's own to check.
    await mount('busy', "<p>busy</p><script>setTimeout(function () { /(a+)+$/.test('a'.repeat(64) + '!'); }, 1500);</script>");
    await waitForState('busy', 'live');
    // Let the blocking start, then check the page keeps running.
    await page.waitForTimeout(2000);
    await assertPageResponsive();
    await waitForState('busy', 'stopped', 60000);
    await waitForLog('busy', 'Preview stopped responding and was paused.');
    const text = await page.$eval('[data-preview-id="html-preview-busy"]', (element) => element.textContent);
    assert.ok(text.includes('Preview paused off screen.'), text);
    await assertPageResponsive();
    await page.click('[data-preview-id="html-preview-busy"] button[aria-label="Preview"]');
    await waitForState('busy', 'live');
  });

  test('a chart drawn with the utility CSS renders', async (t) => {
    await mount(
      'chart',
      `<script src="${UTILITY_CSS_SCRIPT}"></script>
<h2 id="title" class="text-lg font-bold">Sales by quarter</h2>
<div id="chart" class="flex items-end gap-2 h-40 p-4">
  <div id="bar" class="w-8 h-24 bg-blue-500"></div><div class="w-8 h-32 bg-blue-500"></div><div class="w-8 h-16 bg-blue-500"></div>
</div>`,
    );
    const frame = await frameOf('chart');
    await frame.waitForSelector('#title');
    // Offline the framework does not load: the content still shows and nothing is reported.
    await waitForState('chart', 'live');
    assert.equal(await page.$('[data-preview-id="html-preview-chart"] .pelko-html-preview-error'), null);
    if (!(await reachable(UTILITY_CSS_SCRIPT))) {
      t.skip(`the utility-CSS CDN (${new URL(UTILITY_CSS_SCRIPT).origin}) is not reachable from this machine; only the offline rendering was checked`);
      return;
    }
    await frame.waitForFunction(() => getComputedStyle(document.getElementById('chart')).display === 'flex', null, { timeout: 15000 });
    const bar = await frame.$eval('#bar', (element) => ({ width: element.getBoundingClientRect().width, colour: getComputedStyle(element).backgroundColor }));
    assert.equal(bar.width, 32);
    assert.notEqual(bar.colour, 'rgba(0, 0, 0, 0)');
  });
});
