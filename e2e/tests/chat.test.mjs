// A chat in the built page against the real account service, with the
// stand-in host: a new account asks one agent, sees the answer, asks a
// follow-up, and a fifth attachment is refused with its own text.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { launchChromium } from '../lib/browser.mjs';
import { SCRIPT_POLICY } from '../lib/contentPolicy.mjs';
import { createHttpBridge, pageStandIn } from '../lib/hostStandIn.mjs';
import { loadProtocol, protocolForPage } from '../lib/protocol.mjs';
import { serveDirectory } from '../lib/staticServer.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const distDir = resolve(process.env.PELKO_WEB_DIST || join(here, '..', '..', 'web', 'dist'));
const serviceUrl = (process.env.PELKO_ACCOUNT_SERVICE_URL || '').trim().replace(/\/+$/, '');

const SESSION_KEY = 'pelko:auth:session:v1';
const email = `chat-${Date.now().toString(36)}-${Math.random().toString(36).slice(2, 8)}@example.com`;
const password = 'Chat-e2e-пароль-42';

describe('a chat in Chromium against the account service', { skip: !serviceUrl && 'PELKO_ACCOUNT_SERVICE_URL is not set' }, () => {
  let server;
  let browser;
  let page;
  let http;
  const consoleLines = [];

  before(async () => {
    assert.ok(existsSync(join(distDir, 'index.html')), `no web build at ${distDir}: run "npm run build" in web/ or set PELKO_WEB_DIST`);
    server = await serveDirectory(distDir, { documentHeaders: { 'content-security-policy': SCRIPT_POLICY } });
    browser = await launchChromium();
    http = createHttpBridge([new URL(serviceUrl).origin], await loadProtocol());
    page = await browser.context.newPage();
    page.on('console', (message) => consoleLines.push(`${message.type()}: ${message.text()}`));
    page.on('pageerror', (error) => consoleLines.push(`pageerror: ${error.message}`));
    await page.route(/^https:\/\/(telegram\.org|accounts\.google\.com)\//, (route) => route.abort());
    await page.exposeBinding('__pelkoHostHttp', (_source, cmd, args) => http.handle(cmd, args));
    await page.addInitScript(pageStandIn, {
      protocol: await protocolForPage(),
      autostartEnabled: true,
      shortcut: 'CommandOrControl+Shift+Space',
    });
    await page.addInitScript((key) => {
      if (!sessionStorage.getItem('pelko-e2e-started')) {
        sessionStorage.setItem('pelko-e2e-started', '1');
        localStorage.removeItem(key);
      }
    }, SESSION_KEY);
    await page.goto(`${server.origin}/index.html`);
    await page.waitForFunction(() => window.__pelkoTest.listenedEvents().length === 2, null, { timeout: 15000 });
    await page.waitForFunction(() => window.__pelkoTest.invocations.some((c) => c.cmd === 'plugin:http|fetch'));
    await page.evaluate(() => window.__pelkoTest.summon('open-command-bar'));

    // A guest's question opens the sign-in chat; registering signs in.
    const box = page.getByLabel('Command', { exact: true });
    await box.waitFor({ state: 'visible' });
    await box.fill('Hello there');
    await box.press('Enter');
    await page.getByPlaceholder('Email').fill(email);
    await page.getByPlaceholder('Password').fill(password);
    await page.getByRole('button', { name: 'Register', exact: true }).click();
    await page.getByText('Sign in to continue').waitFor({ state: 'detached', timeout: 20000 });
  });

  after(async () => {
    await page?.close().catch(() => {});
    await browser?.close();
    await server?.close();
  });

  const completionPosts = () =>
    http.log.filter((entry) => entry.method === 'POST' && /\/pelko-api\/chat\/(auto-)?completions$/.test(new URL(entry.url).pathname));

  test('asks one agent, shows the answer, and answers a follow-up in the same chat', async () => {
    // Choose the first agent of the new account's project.
    const pill = page.locator('[aria-haspopup="listbox"]');
    await pill.click();
    const agentOption = page.getByRole('option').filter({ hasNotText: /^(Consensus|Manage\.\.|Auto)$/ }).first();
    await agentOption.waitFor({ timeout: 15000 });
    const agentName = (await agentOption.locator('span span').first().textContent()).trim();
    await agentOption.click();
    await page.waitForFunction((name) => document.querySelector('[aria-haspopup="listbox"]')?.getAttribute('aria-label') === name, agentName);

    const box = page.getByLabel('Command', { exact: true });
    await box.fill('What is the capital of France?');
    await box.press('Enter');
    const panel = page.locator('.pelko-chat-panel');
    await panel.waitFor({ timeout: 15000 });
    await panel.getByText('received your message', { exact: false }).first().waitFor({ timeout: 30000 });
    assert.match(await panel.innerText(), /What is the capital of France\?/);
    assert.equal(await box.inputValue(), '');
    const first = completionPosts();
    assert.equal(first.length, 1, JSON.stringify(first));
    assert.match(new URL(first[0].url).pathname, /\/chat\/completions$/);

    await box.fill('And of Italy?');
    await box.press('Enter');
    await page.waitForFunction(
      () => document.querySelectorAll('.pelko-chat-panel [data-role="assistant"]').length === 2,
      null,
      { timeout: 30000 },
    );
    assert.match(await panel.innerText(), /And of Italy\?/);
    assert.equal(completionPosts().length, 2);
    // One card for the chat in the strip.
    assert.equal(await page.locator('.pelko-chat-strip [role="listitem"]').count(), 1);
    assert.deepEqual(consoleLines.filter((line) => line.startsWith('pageerror')), []);
  });

  test('the chat comes back from the account cache after a reload', async () => {
    await page.reload();
    await page.waitForFunction(() => window.__pelkoTest.listenedEvents().length === 2, null, { timeout: 15000 });
    await page.evaluate(() => window.__pelkoTest.summon('open-command-bar'));
    const card = page.locator('.pelko-chat-strip [role="listitem"]');
    await card.first().waitFor({ timeout: 15000 });
    assert.equal(await card.count(), 1);
    await card.first().getByRole('button', { name: 'What is the...' }).click();
    await page.locator('.pelko-chat-panel [data-role="assistant"]').nth(1).waitFor({ timeout: 10000 });
  });

  test('a fifth attachment is refused with the limit text and nothing is uploaded', async () => {
    const before = http.log.length;
    const files = Array.from({ length: 5 }, (_, i) => ({ name: `note-${i}.txt`, mimeType: 'text/plain', buffer: Buffer.from(`note ${i}`) }));
    await page.locator('[data-testid="composer-file-input"]').setInputFiles(files);
    await page.locator('.pelko-toast', { hasText: 'Attach up to 4 files per message.' }).waitFor({ timeout: 10000 });
    const uploads = http.log.slice(before).filter((entry) => new URL(entry.url).pathname.endsWith('/pelko-api/attachments'));
    assert.deepEqual(uploads, []);
    assert.equal(await page.getByRole('button', { name: /^Remove / }).count(), 0);
  });
});
