import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { launchChromium } from '../lib/browser.mjs';
import { accountClientScript } from '../lib/clientBundle.mjs';
import { createHttpBridge, pageStandIn } from '../lib/hostStandIn.mjs';
import { serveDirectory } from '../lib/staticServer.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const distDir = resolve(process.env.PELKO_WEB_DIST || join(here, '..', '..', 'web', 'dist'));
const serviceUrl = (process.env.PELKO_ACCOUNT_SERVICE_URL || '').trim().replace(/\/+$/, '');

describe('desktop page in Chromium with a stand-in host', () => {
  let server;
  let browser;
  let page;
  let http;
  const consoleLines = [];

  before(async () => {
    assert.ok(
      existsSync(join(distDir, 'index.html')),
      `no web build at ${distDir}: run "npm run build" in web/ or set PELKO_WEB_DIST`,
    );
    server = await serveDirectory(distDir);
    browser = await launchChromium();
    http = createHttpBridge(serviceUrl ? [new URL(serviceUrl).origin] : []);
    page = await browser.context.newPage();
    page.on('console', (message) => consoleLines.push(`${message.type()}: ${message.text()}`));
    page.on('pageerror', (error) => consoleLines.push(`pageerror: ${error.message}`));
    await page.exposeBinding('__pelkoHostHttp', (_source, cmd, args) => http.handle(cmd, args));
    await page.addInitScript(pageStandIn, {
      autostartEnabled: false,
      shortcut: 'CommandOrControl+Shift+Space',
    });
    await page.goto(`${server.origin}/index.html`);
  });

  after(async () => {
    await browser?.close();
    await server?.close();
  });

  const calls = (cmd) =>
    page.evaluate((name) => window.__pelkoTest.invocations.filter((c) => c.cmd === name).map((c) => c.args), cmd);

  test('mounts the desktop root: autostart on first start, click-through while hidden', async () => {
    await page.waitForFunction(() => window.__pelkoTest.listenedEvents().length === 2, null, { timeout: 15000 });
    assert.deepEqual(await page.evaluate(() => window.__pelkoTest.listenedEvents()), [
      'open-command-bar',
      'open-settings',
    ]);
    await page.waitForFunction(() => window.__pelkoTest.state.ignoreCursorEvents === true);
    assert.equal(await page.evaluate(() => window.__pelkoTest.state.autostartEnabled), true);
    assert.deepEqual(await calls('plugin:autostart|enable'), [{}]);
    assert.deepEqual(await calls('plugin:window|set_ignore_cursor_events'), [{ label: 'main', value: true }]);
    assert.equal(await page.evaluate(() => document.body.classList.contains('dark')), true);
    assert.equal(await page.evaluate(() => getComputedStyle(document.body).backgroundColor), 'rgba(0, 0, 0, 0)');
    assert.equal(await page.locator('input[aria-label="Command"]').count(), 0);
    assert.deepEqual(consoleLines.filter((line) => line.startsWith('pageerror')), []);
  });

  test('a host summons opens the bar once and Escape hides the window', async () => {
    await page.evaluate(() => {
      window.__summons = { window: 0, document: 0 };
      window.addEventListener('open-command-bar', () => window.__summons.window++);
      document.addEventListener('open-command-bar', () => window.__summons.document++);
      window.__pelkoTest.summon('open-command-bar');
    });
    const input = page.locator('input[aria-label="Command"]');
    await input.waitFor({ state: 'visible' });
    assert.equal(await input.count(), 1);
    assert.deepEqual(await page.evaluate(() => window.__summons), { window: 2, document: 1 });
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('aria-label')), 'Command');
    await page.waitForFunction(() =>
      window.__pelkoTest.invocations.some((c) => c.cmd === 'plugin:window|request_user_attention'),
    );
    const state = await page.evaluate(() => ({ ...window.__pelkoTest.state }));
    assert.equal(state.visible, true);
    assert.equal(state.focused, true);
    assert.equal(state.ignoreCursorEvents, false);
    assert.ok(
      consoleLines.some((line) => line.includes('[CommandInput] Failed to bring desktop window to front:')),
      consoleLines.join('\n'),
    );

    await page.keyboard.press('Escape');
    await input.waitFor({ state: 'detached' });
    await page.waitForFunction(() => window.__pelkoTest.state.visible === false);
    assert.equal(await page.evaluate(() => window.__pelkoTest.state.ignoreCursorEvents), true);
  });

  test('GET /api/auth through the page bridge reaches the account service', { skip: !serviceUrl && 'PELKO_ACCOUNT_SERVICE_URL is not set' }, async () => {
    await page.addScriptTag({ content: await accountClientScript() });
    const answer = await page.evaluate(
      (api) => window.__pelkoAccountClient.requestJson(`${api}/auth`),
      `${serviceUrl}/api`,
    );
    assert.equal(answer, null);
    assert.deepEqual(http.log.at(-1), { method: 'GET', url: `${serviceUrl}/api/auth`, status: 204 });
    const fetches = await calls('plugin:http|fetch');
    assert.equal(fetches.at(-1).clientConfig.url, `${serviceUrl}/api/auth`);

    const refused = await page.evaluate(() =>
      window.__pelkoAccountClient.requestJson('https://elsewhere.example/api/auth').then(
        () => 'sent',
        (error) => String(error?.message ?? error),
      ),
    );
    assert.equal(refused, 'url not allowed on the configured scope: https://elsewhere.example/api/auth');
  });
});
