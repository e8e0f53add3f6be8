// The Settings dialog in the built page, with the stand-in host: saving the
// launcher hotkey through the host and switching the interface language.
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { launchChromium } from '../lib/browser.mjs';
import { SCRIPT_POLICY } from '../lib/contentPolicy.mjs';
import { createHttpBridge, installStandIn } from '../lib/hostStandIn.mjs';
import { loadProtocol } from '../lib/protocol.mjs';
import { serveDirectory } from '../lib/staticServer.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const webDir = join(here, '..', '..', 'web');
const distDir = resolve(process.env.PELKO_WEB_DIST || join(webDir, 'dist'));
const phrases = (code) =>
  JSON.parse(readFileSync(join(webDir, 'i18n', 'tables', `${code}.json`), 'utf8')).commandInput.phrases;

describe('Settings dialog in Chromium with a stand-in host', () => {
  let server;
  let browser;
  let page;
  const consoleLines = [];

  before(async () => {
    assert.ok(
      existsSync(join(distDir, 'index.html')),
      `no web build at ${distDir}: run "npm run build" in web/ or set PELKO_WEB_DIST`,
    );
    server = await serveDirectory(distDir, { documentHeaders: { 'content-security-policy': SCRIPT_POLICY } });
    browser = await launchChromium();
    // No account service here: every request is refused by the bridge scope,
    // and the dialog still works for the hotkey and the language.
    const http = createHttpBridge([], await loadProtocol());
    page = await browser.context.newPage();
    page.on('console', (message) => consoleLines.push(`${message.type()}: ${message.text()}`));
    page.on('pageerror', (error) => consoleLines.push(`pageerror: ${error.message}`));
    await installStandIn(page, http.handle);
    await page.goto(`${server.origin}/index.html`);
    await page.waitForFunction(() => window.__pelkoTest.listenedEvents().length === 2, null, { timeout: 15000 });
  });

  after(async () => {
    await browser?.close();
    await server?.close();
  });

  const dialog = () => page.getByRole('dialog', { name: 'Settings' });

  test('the tray\'s "open-settings" opens the bar with the dialog showing the host\'s hotkey', async () => {
    await page.evaluate(() => window.__pelkoTest.summon('open-settings'));
    await dialog().waitFor({ state: 'visible' });
    const field = dialog().getByLabel('Open/close shortcut');
    await page.waitForFunction(
      () => document.getElementById('pelko-settings-shortcut')?.value === 'Ctrl+Shift+Space',
    );
    // In the platform's words: the host's "CommandOrControl" is Ctrl here.
    assert.equal(await field.getAttribute('placeholder'), 'Ctrl+Shift+Space');
    assert.ok(await dialog().getByText('Background mode hotkey').isVisible());
  });

  test('saving a hotkey hands it to the host and announces it', async () => {
    const field = dialog().getByLabel('Open/close shortcut');
    await field.fill('   ');
    await dialog().getByRole('button', { name: 'Save hotkey' }).click();
    await dialog().getByText('Enter a shortcut.').waitFor();

    await field.fill('Ctrl+Alt+K');
    await dialog().getByRole('button', { name: 'Save hotkey' }).click();
    await page.getByText('Shortcut updated to Ctrl+Alt+K').waitFor();
    await dialog().getByText('Shortcut updated', { exact: true }).waitFor();
    const saved = await page.evaluate(() =>
      window.__pelkoTest.invocations.filter((c) => c.cmd === 'set_desktop_shortcut').map((c) => c.args),
    );
    assert.deepEqual(saved, [{ shortcut: 'CommandOrControl+Alt+K' }]);
  });

  test('choosing Russian changes the visible texts and is remembered', async () => {
    const ru = phrases('ru');
    await dialog().getByLabel('My language').selectOption('ru');
    await dialog().getByText(ru['Open/close shortcut'], { exact: true }).waitFor();
    assert.ok(await dialog().getByRole('button', { name: ru['Save hotkey'] }).isVisible());
    assert.ok(await dialog().getByRole('button', { name: ru['Reset default'] }).isVisible());
    assert.ok(await dialog().getByText(ru['Change it if Pelko detected the wrong language.']).isVisible());
    // The header stays in English.
    assert.ok(await dialog().getByText('Background mode hotkey').isVisible());
    assert.equal(await page.evaluate(() => localStorage.getItem('pelko:first-message-language:v1')), 'ru');
  });

  test('Escape closes the dialog first, then the bar', async () => {
    await page.keyboard.press('Escape');
    await dialog().waitFor({ state: 'detached' });
    assert.equal(await page.locator('.pelko-command-bar').count(), 1);
    await page.keyboard.press('Escape');
    await page.locator('.pelko-command-bar').waitFor({ state: 'detached' });
    assert.deepEqual(consoleLines.filter((line) => line.startsWith('pageerror')), []);
  });
});
