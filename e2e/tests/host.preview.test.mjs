// HTML previews inside the real desktop host, where a preview frame runs in
// the page's own web process: a preview stuck in a loop must be ended by its
// own guard (no watchdog could run while it spins), and a hostile preview
// must reach neither the page nor the host. The web client's preview block
// is mounted into the host's page with the same harness as in Chromium,
// minus its stand-ins for the host's script interface.
import assert from 'node:assert/strict';
import { after, afterEach, before, describe, test } from 'node:test';
import { openBar } from '../lib/hostFlows.mjs';
import {
  LOOPING_HANDLER_PREVIEW,
  RUNTIME_CODE_LOG,
  RUNTIME_CODE_PREVIEW,
  STEADY_LOOPS_PREVIEW,
  harnessScript,
} from '../lib/previewHarness.mjs';
import { hostUnavailable, makeHome, startHost, waitUntil } from '../lib/webkitHost.mjs';

const blockOf = (id) => `[data-preview-id="html-preview-${id}"]`;

describe('HTML previews inside the real host', { skip: hostUnavailable || false }, () => {
  const home = makeHome();
  let host;

  const mount = (sourceId, code) =>
    host.execute('window.__previewHarness.mount(arguments[0], arguments[1]);', sourceId, code);
  const frameState = (id) => host.execute('return document.querySelector(arguments[0])?.dataset.frameState ?? null;', blockOf(id));
  const waitForState = (id, state, timeout = 15000) =>
    host.waitFor('return document.querySelector(arguments[0])?.dataset.frameState === arguments[1];', `preview ${id} to be ${state}`, timeout, blockOf(id), state);
  const logText = (id) =>
    host.execute("return document.querySelector(arguments[0] + ' .pelko-html-preview-log')?.textContent ?? '';", blockOf(id));
  const waitForLog = (id, text, timeout = 15000) =>
    waitUntil(async () => (await logText(id)).includes(text), `"${text}" in the log of ${id}`, timeout);
  /** The page's own clock keeps running. */
  const assertPageResponsive = async () => {
    const start = await host.execute('return window.__pageTicks;');
    await host.waitFor('return window.__pageTicks >= arguments[0] + 5;', 'the page clock to run', 5000, start);
  };

  before(async () => {
    host = await startHost(home);
    // A shown window: a hidden page's frames and timers may be held back.
    await openBar(host);
    await host.execute(await harnessScript({ fakeHost: false }));
    await host.waitFor('return Boolean(window.__previewHarness);', 'the preview harness');
  });

  // Bounded: a page frozen by a preview must fail the flow, not hang it.
  afterEach(() => host?.execute('window.__previewHarness?.unmountAll();'), { timeout: 20000 });

  after(async () => {
    await host?.quit();
    home.remove();
  }, { timeout: 60000 });

  test('a preview in an endless loop is reported and the page keeps answering', { timeout: 60000 }, async (t) => {
    await mount(
      'looping',
      '<p id="text">looping</p><script>setTimeout(function () { var n = 0; while (n >= 0) { n++; } }, 1500);</script>',
    );
    await waitForState('looping', 'live');
    // Ask the page again and again from before the loop starts until it is stopped.
    const answers = [];
    const startedAt = Date.now();
    let state;
    do {
      const asked = performance.now();
      state = await frameState('looping');
      answers.push(performance.now() - asked);
      assert.ok(Date.now() - startedAt < 20000, 'the looping preview was never stopped');
    } while (state === 'live');
    assert.equal(state, 'stopped');
    const slowest = Math.max(...answers);
    t.diagnostic(`${answers.length} page scripts answered while the preview ran, the slowest in ${Math.round(slowest)} ms`);
    assert.ok(slowest < 1500, `the page took ${Math.round(slowest)} ms to answer while the preview looped`);
    await waitForLog('looping', 'Preview stopped responding and was paused.');
    const banner = await host.text(`${blockOf('looping')} .pelko-html-preview-error`);
    assert.ok(banner.includes('Preview stopped responding and was paused.'), banner);
    assert.ok((await host.text(blockOf('looping'))).includes('Preview paused off screen.'));
    await assertPageResponsive();

    await host.click(`${blockOf('looping')} button[aria-label="Preview"]`);
    await waitForState('looping', 'live');
  });

  test('a clicked handler in an endless loop is stopped while ordinary handlers run', { timeout: 60000 }, async (t) => {
    await mount('handler', LOOPING_HANDLER_PREVIEW);
    await waitForState('handler', 'live');
    await waitForLog('handler', 'inline script ran');
    const frame = await host.execute(
      "const r = document.querySelector(arguments[0] + ' iframe').getBoundingClientRect(); return { x: r.left, y: r.top, inView: r.top + 130 <= innerHeight };",
      blockOf('handler'),
    );
    assert.ok(frame.inView, 'the preview frame is out of the window');
    await host.clickAt(frame.x + 100, frame.y + 100);
    await host.clickAt(frame.x + 100, frame.y + 100);
    await waitForLog('handler', 'added 2');
    // The driver answers a click once the page has handled it: it returns only if the loop was ended.
    const clickedAt = Date.now();
    await Promise.race([
      host.clickAt(frame.x + 100, frame.y + 30),
      new Promise((_, reject) => setTimeout(() => reject(new Error('the page never finished handling the click')), 20000).unref()),
    ]);
    t.diagnostic(`the click on the looping handler was handled in ${Date.now() - clickedAt} ms`);
    await waitForState('handler', 'stopped');
    await waitForLog('handler', 'Preview stopped responding and was paused.');
    await assertPageResponsive();
  });

  test('code made while a preview runs does not run, and the preview and page go on', { timeout: 60000 }, async () => {
    await mount('runtime', RUNTIME_CODE_PREVIEW);
    await waitForLog('runtime', 'still running');
    const log = await logText('runtime');
    for (const expected of RUNTIME_CODE_LOG) {
      assert.ok(log.includes(expected), `missing "${expected}" in the preview's log:\n${log}`);
    }
    assert.equal(await frameState('runtime'), 'live');
    assert.equal(await host.text(`${blockOf('runtime')} .pelko-html-preview-error`), null);
    await assertPageResponsive();
  });

  test('loops that end within each task run on, however long they run in all', async () => {
    await mount('steady', STEADY_LOOPS_PREVIEW);
    await waitForLog('steady', 'all runs done', 20000);
    assert.equal(await frameState('steady'), 'live');
    assert.equal(await host.text(`${blockOf('steady')} .pelko-html-preview-error`), null);
  });

  test('a hostile preview is stopped and the page and host are unaffected', { timeout: 60000 }, async () => {
    await host.execute("localStorage.setItem('pelko:e2e-marker', 'page'); document.cookie = 'pelko_e2e=page';");
    const pageUrl = await host.execute('return location.href;');
    await mount('victim', '<p>victim</p>');
    await mount(
      'hostile',
      `<p id="content">hostile</p>
<script>
function attempt(name, action) {
  try {
    var value = action();
    if (value && typeof value.then === 'function') {
      value.then(function (v) { console.log(name + ': resolved ' + String(v)); }, function (e) { console.log(name + ': rejected'); });
    } else {
      console.log(name + ': returned ' + JSON.stringify(value === undefined ? null : value));
    }
  } catch (error) { console.log(name + ': refused'); }
}
attempt('top navigation', function () { top.location.href = 'https://evil.example/'; });
attempt('open window', function () { return window.open('https://evil.example/'); });
attempt('cookies', function () { return document.cookie; });
attempt('local storage', function () { return localStorage.getItem('pelko:e2e-marker'); });
attempt('host object', function () { return window.parent.__PELKO__.invoke('plugin:window|hide', { label: 'main' }); });
attempt('host handler', function () { return window.top.webkit.messageHandlers.pelko.postMessage({ cmd: 'plugin:window|hide' }); });
attempt('own handler', function () { return window.webkit.messageHandlers.pelko.postMessage({ cmd: 'plugin:window|hide', args: { label: 'main' } }); });
parent.postMessage({ source: 'pelko-html-preview', type: 'console', payload: { level: 'error', args: ['FORGED without id'] } }, '*');
parent.postMessage({ source: 'pelko-html-preview', previewId: 'html-preview-victim', type: 'runtime-error', payload: { message: 'FORGED for another preview' } }, '*');
setTimeout(function () { console.log('attempts done'); }, 500);
</script>`,
    );
    await waitForLog('hostile', 'attempts done');
    const log = await logText('hostile');
    for (const expected of [
      'top navigation: refused',
      'open window: returned null',
      'local storage: refused',
      'host object: refused',
      'host handler: refused',
      '[warn] window.open() is blocked inside HTML Preview',
    ]) {
      assert.ok(log.includes(expected), `missing "${expected}" in the preview's log:\n${log}`);
    }
    // An opaque origin reads no cookie at all, the page's included.
    assert.ok(/cookies: (refused|returned "")/.test(log) && !log.includes('pelko_e2e'), log);
    // The frame's own handler may exist; the host refuses a message without the page's secret.
    assert.ok(/own handler: (refused|rejected)/.test(log), log);
    assert.ok(!log.includes('FORGED'), 'a message without the preview id was accepted');
    assert.ok(!(await logText('victim')).includes('FORGED'), "another frame's message was accepted");

    assert.equal(await host.execute('return location.href;'), pageUrl);
    assert.equal(await host.isVisible(), true, 'the window was hidden');
    assert.equal(await host.execute("return localStorage.getItem('pelko:e2e-marker');"), 'page');
    await assertPageResponsive();
  });
});
