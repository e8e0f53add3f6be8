// Sign-in in the built page against the real account service, with the
// stand-in host: a guest's question opens the sign-in chat, registration
// signs in, and a wrong password shows its own text.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { launchChromium } from '../lib/browser.mjs';
import { SCRIPT_POLICY } from '../lib/contentPolicy.mjs';
import { createHttpBridge, installStandIn } from '../lib/hostStandIn.mjs';
import { loadProtocol } from '../lib/protocol.mjs';
import { serveDirectory } from '../lib/staticServer.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const distDir = resolve(process.env.PELKO_WEB_DIST || join(here, '..', '..', 'web', 'dist'));
const serviceUrl = (process.env.PELKO_ACCOUNT_SERVICE_URL || '').trim().replace(/\/+$/, '');

const SESSION_KEY = 'pelko:auth:session:v1';
const WRONG_PASSWORD_TEXT =
  'No account was found for this email, or the password is incorrect. Check the address and try again.';
const email = `e2e-${Date.now().toString(36)}-${Math.random().toString(36).slice(2, 8)}@example.com`;
// Outside Latin-1 on purpose: the credentials travel as UTF-8.
const password = 'Pässwörd-пароль-42';

describe('sign-in in Chromium against the account service', { skip: !serviceUrl && 'PELKO_ACCOUNT_SERVICE_URL is not set' }, () => {
  let server;
  let browser;

  before(async () => {
    assert.ok(
      existsSync(join(distDir, 'index.html')),
      `no web build at ${distDir}: run "npm run build" in web/ or set PELKO_WEB_DIST`,
    );
    server = await serveDirectory(distDir, { documentHeaders: { 'content-security-policy': SCRIPT_POLICY } });
    browser = await launchChromium();
  });

  after(async () => {
    await browser?.close();
    await server?.close();
  });

  /** A fresh page: its own host cookie store, no stored sign-in, the bar open on a guest question. */
  async function guestPage() {
    const http = createHttpBridge([new URL(serviceUrl).origin], await loadProtocol());
    const page = await browser.context.newPage();
    const consoleLines = [];
    page.on('console', (message) => consoleLines.push(`${message.type()}: ${message.text()}`));
    page.on('pageerror', (error) => consoleLines.push(`pageerror: ${error.message}`));
    // The identity providers are out of reach in tests: fail their scripts at once.
    await page.route(/^https:\/\/(telegram\.org|accounts\.google\.com)\//, (route) => route.abort());
    await installStandIn(page, http.handle);
    await page.addInitScript((key) => localStorage.removeItem(key), SESSION_KEY);
    await page.goto(`${server.origin}/index.html`);
    await page.waitForFunction(() => window.__pelkoTest.listenedEvents().length === 2, null, { timeout: 15000 });
    // The start-up check has asked the service and found nobody.
    await page.waitForFunction(() => window.__pelkoTest.invocations.some((c) => c.cmd === 'plugin:http|fetch'));
    await page.evaluate(() => window.__pelkoTest.summon('open-command-bar'));
    const input = page.locator('[aria-label="Command"]');
    await input.waitFor({ state: 'visible' });
    await input.fill('How do I deploy this?');
    await input.press('Enter');
    await page.getByText('Sign in to continue').waitFor();
    await page.getByPlaceholder('Email').waitFor();
    // This service is set up for neither Google nor Telegram: the form offers
    // only e-mail and password, and shows no failure nobody asked for.
    await page.locator('.pelko-sign-in-form[data-methods="known"]').waitFor();
    assert.equal(await page.getByText(/Continue with (Google|Telegram)/).count(), 0);
    assert.equal(await page.getByText('Telegram sign-in is unavailable.').count(), 0);
    return { page, http, input, consoleLines };
  }

  test('a guest question opens the sign-in chat; registering signs in', async () => {
    const { page, http, input, consoleLines } = await guestPage();
    await page.getByText('I created this chat, but I cannot know which internal agent and model should answer until you sign in.').waitFor();
    assert.equal(await input.getAttribute('placeholder'), 'Log in to continue');
    assert.equal(await input.getAttribute('readonly'), '');

    await page.getByPlaceholder('Email').fill(email);
    await page.getByPlaceholder('Password').fill(password);
    await page.getByRole('button', { name: 'Register', exact: true }).click();

    await page.getByText('Logged in. Reopening your question.').first().waitFor({ timeout: 15000 });
    const stored = JSON.parse(await page.evaluate((key) => localStorage.getItem(key), SESSION_KEY));
    assert.equal(stored.user.email, email);
    const posts = http.log.filter(
      (entry) => entry.method === 'POST' && ['/api/sign-up', '/api/auth'].includes(new URL(entry.url).pathname),
    );
    // Registration, then the automatic log-in with the same credentials.
    assert.deepEqual(posts.map((entry) => new URL(entry.url).pathname), ['/api/sign-up', '/api/auth']);
    assert.ok(posts.every((entry) => entry.status >= 200 && entry.status < 300), JSON.stringify(posts));
    // The sign-in chat closes by itself and the guest's question is asked
    // again, of Auto, and answered.
    await page.getByText('Sign in to continue').waitFor({ state: 'detached', timeout: 10000 });
    const reopened = page.locator('.pelko-chat-panel', { hasText: 'How do I deploy this?' }).last();
    await reopened.getByText('received your message', { exact: false }).first().waitFor({ timeout: 30000 });
    assert.equal(await input.getAttribute('readonly'), null);
    assert.deepEqual(consoleLines.filter((line) => line.startsWith('pageerror')), []);
    await page.close();
  });

  test('a wrong password shows its text in the form and as a notification', async () => {
    const { page } = await guestPage();
    await page.getByPlaceholder('Email').fill(email);
    await page.getByPlaceholder('Password').fill(`${password}-wrong`);
    await page.getByRole('button', { name: 'Log in', exact: true }).click();
    await page.getByTestId('sign-in-status').getByText(WRONG_PASSWORD_TEXT, { exact: true }).waitFor({ timeout: 15000 });
    assert.equal(await page.locator('.pelko-toast', { hasText: WRONG_PASSWORD_TEXT }).count(), 1);
    assert.equal(await page.evaluate((key) => localStorage.getItem(key), SESSION_KEY), null);
    await page.close();
  });
});
