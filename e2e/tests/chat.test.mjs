// A chat in the built page against the real account service, with the
// stand-in host: a new account asks one agent, sees the answer, asks a
// follow-up, and a fifth attachment is refused with its own text; a
// Roundtable runs through the master agent or opens one chat per agent; typed
// commands open the feedback and invite chats and a ticket.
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
const email = `chat-${Date.now().toString(36)}-${Math.random().toString(36).slice(2, 8)}@example.com`;
const password = 'Chat-e2e-пароль-42';

describe('a chat in Chromium against the account service', { skip: !serviceUrl && 'PELKO_ACCOUNT_SERVICE_URL is not set' }, () => {
  let server;
  let browser;
  let page;
  let http;
  const consoleLines = [];
  // Armed by a test: the next completion request names an agent the service does not know, so it fails there.
  let failNextCompletion = false;
  const failOneCompletion = (cmd, args) => {
    if (!failNextCompletion || cmd !== 'plugin:http|fetch') return args;
    const url = new URL(args.clientConfig.url);
    if (!url.pathname.endsWith('/chat/completions')) return args;
    failNextCompletion = false;
    url.searchParams.set('agentId', '987654321');
    return { ...args, clientConfig: { ...args.clientConfig, url: url.toString() } };
  };

  before(async () => {
    assert.ok(existsSync(join(distDir, 'index.html')), `no web build at ${distDir}: run "npm run build" in web/ or set PELKO_WEB_DIST`);
    server = await serveDirectory(distDir, { documentHeaders: { 'content-security-policy': SCRIPT_POLICY } });
    browser = await launchChromium();
    http = createHttpBridge([new URL(serviceUrl).origin], await loadProtocol());
    page = await browser.context.newPage();
    page.on('console', (message) => consoleLines.push(`${message.type()}: ${message.text()}`));
    page.on('pageerror', (error) => consoleLines.push(`pageerror: ${error.message}`));
    await page.route(/^https:\/\/(telegram\.org|accounts\.google\.com)\//, (route) => route.abort());
    await installStandIn(page, (cmd, args) => http.handle(cmd, failOneCompletion(cmd, args)));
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
    // The question is asked again, of Auto; once answered, its chat is closed.
    await page.locator('.pelko-chat-panel', { hasText: 'Hello there' }).last().getByText('received your message', { exact: false }).first().waitFor({ timeout: 30000 });
    await box.press('Escape');
    await page.locator('[aria-haspopup="listbox"]').waitFor({ timeout: 10000 });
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
    // The guest's question, asked again after sign-in, made requests of its own.
    const earlier = completionPosts().length;
    await box.fill('What is the capital of France?');
    await box.press('Enter');
    const panel = page.locator('.pelko-chat-panel');
    await panel.waitFor({ timeout: 15000 });
    await panel.getByText('received your message', { exact: false }).first().waitFor({ timeout: 30000 });
    assert.match(await panel.innerText(), /What is the capital of France\?/);
    assert.equal(await box.inputValue(), '');
    const first = completionPosts().slice(earlier);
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
    assert.equal(completionPosts().length - earlier, 2);
    // One card for the chat in the strip, beside the guest question's Roundtable.
    assert.equal(await page.locator('.pelko-chat-strip [role="listitem"]', { hasText: 'What is the' }).count(), 1);
    assert.deepEqual(consoleLines.filter((line) => line.startsWith('pageerror')), []);
  });

  test('the chat comes back from the account cache after a reload', async () => {
    await page.reload();
    await page.waitForFunction(() => window.__pelkoTest.listenedEvents().length === 2, null, { timeout: 15000 });
    await page.evaluate(() => window.__pelkoTest.summon('open-command-bar'));
    const card = page.locator('.pelko-chat-strip [role="listitem"]', { hasText: 'What is the' });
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

  const box = () => page.getByLabel('Command', { exact: true });
  const panel = () => page.locator('.pelko-chat-panel');
  const posts = (method, pattern) => http.log.filter((entry) => entry.method === method && pattern.test(new URL(entry.url).pathname));

  /** Closes whatever chat is open and waits for the main composer. */
  async function backToMain() {
    if ((await panel().count()) === 0) return;
    await page.keyboard.press('Escape');
    await panel().first().waitFor({ state: 'detached', timeout: 5000 });
  }

  async function chooseTarget(name) {
    const pill = page.locator('[aria-haspopup="listbox"]');
    await pill.click();
    await page.getByRole('option', { name: new RegExp(`^${name}`) }).first().click();
    await page.waitForFunction((want) => document.querySelector('[aria-haspopup="listbox"]')?.getAttribute('aria-label') === want, name);
  }

  test('a Roundtable of every agent asks them all, names the one that failed and ends with the master agent\'s decision', async () => {
    await backToMain();
    // The history restore after the reload replaces the list once the chat is closed: let it land first.
    await page.locator('.pelko-chat-strip [data-chat-id^="history:"]').first().waitFor({ timeout: 15000 });
    await chooseTarget('Consensus');
    await box().fill('Which plan should we pick?');
    await box().press('Enter');
    const stage = page.locator('.pelko-roundtable-stage');
    await stage.waitFor({ timeout: 15000 });
    const tiles = stage.locator('.pelko-roundtable-tiles [aria-pressed]');
    const agentCount = await tiles.count();
    assert.ok(agentCount >= 2, `agents: ${agentCount}`);
    assert.equal(await stage.locator('.pelko-roundtable-tiles [aria-pressed="true"]').count(), agentCount);
    assert.equal(await box().getAttribute('placeholder'), 'Choose agents to continue');

    const names = (await tiles.locator('span span:first-child').allInnerTexts()).map((name) => name.trim());
    const before = completionPosts().length;
    failNextCompletion = true;
    await stage.getByRole('button', { name: 'Continue', exact: true }).click();
    const answers = panel().locator('[data-role="assistant"]');
    await page.waitForFunction(
      (count) => document.querySelectorAll('.pelko-chat-panel [data-role="assistant"]').length === count,
      agentCount + 1,
      { timeout: 30000 },
    );
    // One request per participant, then the one to the master.
    assert.equal(completionPosts().length - before, agentCount + 1);
    // Every participant's answer, then the master's decision last; all but the failed one drawn.
    await answers.last().getByText('Offline responder', { exact: false }).first().waitFor({ timeout: 15000 });
    await page.waitForFunction(
      (want) =>
        [...document.querySelectorAll('.pelko-chat-panel [data-role="assistant"]')].filter((row) => row.textContent.includes('Offline responder'))
          .length === want,
      agentCount,
      { timeout: 15000 },
    );
    // The one participant whose request failed keeps an answer of its own, under its name.
    // Text content, not the rendered text: rows far from the view are not laid out.
    const rows = await answers.evaluateAll((found) =>
      found.map((row) => ({ author: row.querySelector('span')?.firstChild?.textContent?.trim() ?? '', text: row.textContent })),
    );
    const failed = rows.slice(0, -1).filter((row) => !row.text.includes('Offline responder'));
    assert.equal(failed.length, 1, JSON.stringify(rows));
    assert.ok(names.includes(failed[0].author), `${failed[0].author} among ${names}`);
    assert.equal(failNextCompletion, false);
    assert.equal(await stage.count(), 0);

    // A follow-up in the started Roundtable runs another round.
    const second = completionPosts().length;
    await box().fill('And for next year?');
    await box().press('Enter');
    await page.waitForFunction(
      (count) => document.querySelectorAll('.pelko-chat-panel [data-role="assistant"]').length === count,
      2 * (agentCount + 1),
      { timeout: 30000 },
    );
    assert.equal(completionPosts().length - second, agentCount + 1);
  });

  test('"Ask separately" opens one agent chat per chosen agent and forwards the next message to them', async () => {
    await backToMain();
    await box().fill('Compare the two offers');
    await box().press('Enter');
    const stage = page.locator('.pelko-roundtable-stage');
    await stage.waitFor({ timeout: 15000 });
    // Keep the first two agents only.
    const tiles = stage.locator('.pelko-roundtable-tiles [aria-pressed]');
    const count = await tiles.count();
    for (let i = 2; i < count; i += 1) await tiles.nth(i).click();
    await page.waitForFunction(() => document.querySelectorAll('.pelko-roundtable-tiles [aria-pressed="true"]').length === 2);
    const cards = page.locator('.pelko-chat-strip [role="listitem"]');
    const cardsBefore = await cards.count();
    const before = completionPosts().length;

    await stage.getByRole('button', { name: 'Ask separately', exact: true }).click();
    await panel().getByText('I opened separate chats with the selected agents and pinned this Consensus chat.', { exact: false }).waitFor({ timeout: 15000 });
    await page.waitForFunction((want) => document.querySelectorAll('.pelko-chat-strip [role="listitem"]').length === want, cardsBefore + 2, { timeout: 15000 });
    const deadline = Date.now() + 30000;
    while (completionPosts().length - before < 2 && Date.now() < deadline) await page.waitForTimeout(100);
    assert.equal(completionPosts().length - before, 2);

    await box().fill('What about a third offer?');
    await box().press('Enter');
    await panel().getByText('Sent to all selected agents.', { exact: true }).waitFor({ timeout: 30000 });
    assert.equal(completionPosts().length - before, 4);
  });

  test('typed commands open the feedback chat, whose feedback opens a support thread, and the invite chat', async () => {
    await backToMain();
    await box().fill('send-feedback');
    await box().press('Enter');
    await page.getByText('Describe what feels awkward, what broke, or what would make the app better.').waitFor({ timeout: 10000 });
    await box().fill('The bar opens quickly.');
    await box().press('Enter');
    await page
      .getByText('Thanks. I saved your feedback and opened a support thread here. You can keep replying in this chat.')
      .waitFor({ timeout: 15000 });
    await page.getByText('Mavrel', { exact: true }).waitFor();
    const stored = posts('PUT', /\/chat-message\/conversation\/\d+\/message$/).length;
    await box().fill('One more idea.');
    await box().press('Enter');
    await page.getByText('One more idea.', { exact: true }).waitFor();
    const deadline = Date.now() + 10000;
    while (posts('PUT', /\/chat-message\/conversation\/\d+\/message$/).length === stored && Date.now() < deadline) await page.waitForTimeout(100);
    assert.equal(posts('PUT', /\/chat-message\/conversation\/\d+\/message$/).length, stored + 1);

    await page.getByRole('button', { name: 'Collapse', exact: true }).click();
    await box().fill('invite to pelko');
    await box().press('Enter');
    await page.getByText('Type the colleague email in the input below and press Enter.').waitFor({ timeout: 10000 });
    await box().fill('friend@example');
    await box().press('Enter');
    await page.getByText('Enter a valid email address.', { exact: true }).waitFor();
    assert.equal(posts('POST', /\/users\/-\/invite$/).length, 0);
    await box().fill('friend@example.com');
    await box().press('Enter');
    await page.locator('.pelko-system-chat').getByText('Invitation sent to friend@example.com', { exact: true }).waitFor({ timeout: 15000 });
    assert.equal(posts('POST', /\/users\/-\/invite$/).length, 1);

    // A ticket phrase opens its ticket, asks no agent, and Escape closes it.
    await page.getByRole('button', { name: 'Collapse', exact: true }).click();
    const asked = completionPosts().length;
    await box().fill('Subscribe me');
    await box().press('Enter');
    const ticket = page.locator('.pelko-legacy-ticket');
    await ticket.getByText('Windows version', { exact: true }).waitFor({ timeout: 10000 });
    assert.equal(await ticket.getByRole('link', { name: 'Open Telegram channel' }).count(), 1);
    assert.equal(await box().inputValue(), '');
    await box().press('Escape');
    await ticket.waitFor({ state: 'detached', timeout: 5000 });
    assert.equal(completionPosts().length, asked);
  });
});
