import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { launchChromium } from '../lib/browser.mjs';
import { accountClientScript } from '../lib/clientBundle.mjs';
import { SCRIPT_POLICY } from '../lib/contentPolicy.mjs';
import { createHttpBridge, installStandIn } from '../lib/hostStandIn.mjs';
import { loadProtocol } from '../lib/protocol.mjs';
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
    // Served under the host's script policy: a refused script fails the flows.
    server = await serveDirectory(distDir, {
      documentHeaders: { 'content-security-policy': SCRIPT_POLICY },
      extraScripts: { '/e2e-account-client.js': await accountClientScript() },
    });
    browser = await launchChromium();
    http = createHttpBridge(serviceUrl ? [new URL(serviceUrl).origin] : [], await loadProtocol());
    page = await browser.context.newPage();
    page.on('console', (message) => consoleLines.push(`${message.type()}: ${message.text()}`));
    page.on('pageerror', (error) => consoleLines.push(`pageerror: ${error.message}`));
    await installStandIn(page, http.handle, { autostartEnabled: false });
    // Inline scripts and code built from text; remote script origins are the
    // host policy's own business.
    await page.addInitScript(() => {
      window.__policyViolations = [];
      document.addEventListener('securitypolicyviolation', (event) => {
        if (event.blockedURI === 'inline' || event.blockedURI === 'eval') {
          window.__policyViolations.push(`${event.effectiveDirective} ${event.blockedURI} ${event.sourceFile}:${event.lineNumber}`);
        }
      });
    });
    await page.goto(`${server.origin}/index.html`);
  });

  after(async () => {
    await browser?.close();
    await server?.close();
  });

  const calls = (cmd) =>
    page.evaluate((name) => window.__pelkoTest.invocations.filter((c) => c.cmd === name).map((c) => c.args), cmd);

  /** The window commands the page has sent so far. */
  const windowCommands = () =>
    page.evaluate(() =>
      window.__pelkoTest.invocations.map((c) => c.cmd).filter((cmd) => cmd.startsWith('plugin:window|')),
    );

  test('mounts the desktop root: autostart on first start, click-through while hidden', async () => {
    assert.deepEqual(await page.evaluate(() => window.__pelkoTest.setupErrors), []);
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
    assert.equal(await page.locator('[aria-label="Command"]').count(), 0);
    assert.deepEqual(consoleLines.filter((line) => line.startsWith('pageerror')), []);
    assert.deepEqual(await page.evaluate(() => window.__policyViolations), []);
  });

  test('a host summons opens the bar once without the page touching the window; Escape hides it', async () => {
    const before = (await windowCommands()).length;
    await page.evaluate(() => {
      window.__summons = { window: 0, document: 0 };
      window.addEventListener('open-command-bar', () => window.__summons.window++);
      document.addEventListener('open-command-bar', () => window.__summons.document++);
      window.__pelkoTest.summon('open-command-bar');
    });
    const input = page.locator('[aria-label="Command"]');
    await input.waitFor({ state: 'visible' });
    assert.equal(await input.count(), 1);
    // The host announces it once, on the bus; the page hears it once, on the window.
    assert.deepEqual(await page.evaluate(() => window.__summons), { window: 1, document: 0 });
    await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label') === 'Command');
    assert.deepEqual((await windowCommands()).slice(before), []);

    await page.keyboard.press('Escape');
    await input.waitFor({ state: 'detached' });
    await page.waitForFunction(() => window.__pelkoTest.state.visible === false);
    assert.equal(await page.evaluate(() => window.__pelkoTest.state.ignoreCursorEvents), true);
    assert.deepEqual(await calls('hide_command_bar'), [{}]);
  });

  test('a quick second hotkey press leaves the window hidden', async () => {
    const before = (await windowCommands()).length;
    // Both presses land before the page has handled the first summons.
    await page.evaluate(() => {
      window.__pelkoTest.hotkey();
      window.__pelkoTest.hotkey();
    });
    // The page still answers the summons: the bar is open for the next show.
    await page.locator('[aria-label="Command"]').waitFor({ state: 'visible' });
    const state = await page.evaluate(() => ({ ...window.__pelkoTest.state }));
    assert.equal(state.visible, false);
    assert.equal(state.ignoreCursorEvents, true);
    assert.deepEqual((await windowCommands()).slice(before), []);

    // The next press shows it again, bar open and focused.
    await page.evaluate(() => window.__pelkoTest.hotkey());
    await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label') === 'Command');
    assert.equal(await page.evaluate(() => window.__pelkoTest.state.visible), true);
    assert.deepEqual(await page.evaluate(() => window.__policyViolations), []);
  });

  test('GET /api/auth through the page bridge reaches the account service', { skip: !serviceUrl && 'PELKO_ACCOUNT_SERVICE_URL is not set' }, async () => {
    // From the page's own origin: its policy refuses inline scripts.
    await page.addScriptTag({ url: '/e2e-account-client.js' });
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
        (error) => window.__pelkoAccountClient.bridgeErrorKind(error) ?? 'no kind',
      ),
    );
    assert.equal(refused, 'scope');
  });
});
