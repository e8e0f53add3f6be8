// Sign-in and Settings inside the real desktop host, driven through
// WebKitWebDriver against the account service the test command started.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { admin, adminUnavailable, freshEmail, latestCode, projectOf } from '../lib/accountService.mjs';
import { COMMAND, openBar, signInAsGuest, signedIn, targetNames } from '../lib/hostFlows.mjs';
import { hostUnavailable, makeHome, startHost, waitUntil } from '../lib/webkitHost.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const ru = JSON.parse(readFileSync(join(here, '..', '..', 'web', 'i18n', 'tables', 'ru.json'), 'utf8')).commandInput.phrases;
const WRONG_PASSWORD_TEXT =
  'No account was found for this email, or the password is incorrect. Check the address and try again.';
const SESSION_KEY = 'pelko:auth:session:v1';
const password = 'Pässwörd-пароль-42';

describe('sign-in and settings inside the real host', { skip: hostUnavailable || adminUnavailable || false }, () => {
  const email = freshEmail('host');
  const homes = [];
  let host;

  const start = async (home) => {
    host = await startHost(home);
    return host;
  };
  const newHome = () => {
    const home = makeHome();
    homes.push(home);
    return home;
  };

  after(async () => {
    await host?.quit();
    for (const home of homes) home.remove();
  });

  describe('one home, kept across a restart', () => {
    let home;
    before(async () => {
      home = newHome();
      await start(home);
    });

    test('a guest registers in the sign-in chat and sees the agents', async () => {
      await signInAsGuest(host, { email, password, button: 'Register' });
      await signedIn(host);
      const stored = await host.execute('return JSON.parse(localStorage.getItem(arguments[0]));', SESSION_KEY);
      assert.equal(stored.user.email, email);
      const names = await targetNames(host);
      assert.ok(names.includes('Auto'), names.join(', '));
      assert.ok(names.filter((name) => !['Auto', 'Consensus', 'Manage..'].includes(name)).length > 0, names.join(', '));
    });

    test('after a restart the host is still signed in with the cookie it kept', async () => {
      // An agent only the service knows of: seeing it proves a signed-in request.
      admin(['create-agent', '--project', projectOf(email), '--name', 'Night Owl', '--provider', 'offline']);
      await host.quit();
      await start(home);
      await openBar(host);
      await waitUntil(async () => (await targetNames(host)).includes('Night Owl'), 'the new agent to be listed', 20000);
    });

    test('Settings saves a hotkey, announces it, and the new hotkey toggles the bar', async () => {
      await host.click('[aria-haspopup="listbox"]');
      await host.click('[role="option"]', { text: 'Manage..' });
      const field = '#pelko-settings-shortcut';
      await host.element(field);
      await host.execute('document.querySelector(arguments[0]).select();', field);
      await host.type(field, 'Ctrl+Alt+K');
      await host.click('[role="dialog"] button', { text: 'Save hotkey' });
      await host.waitForText('Shortcut updated to Ctrl+Alt+K');

      host.pressKeys('ctrl+alt+k');
      await waitUntil(async () => !(await host.isVisible()), 'the new hotkey to hide the bar');
      host.pressKeys('ctrl+alt+k');
      await waitUntil(() => host.isVisible(), 'the new hotkey to show the bar');
    });

    test('choosing Russian changes the visible texts', async () => {
      // Selecting an option is a click on it, as the driver defines it.
      await host.click('#pelko-settings-language option[value="ru"]');
      await host.waitForText(ru['Save hotkey']);
      assert.equal(await host.execute("return localStorage.getItem('pelko:first-message-language:v1');"), 'ru');
    });
  });

  describe('a new home', () => {
    before(async () => {
      await host?.quit();
      host = undefined;
      await start(newHome());
    });

    test('a wrong password shows its own text and stores no sign-in', async () => {
      await signInAsGuest(host, { email, password: `${password}-wrong`, button: 'Log in' });
      await host.waitFor(
        "return document.querySelector('[data-testid=\"sign-in-status\"]')?.innerText.includes(arguments[0]);",
        'the wrong-password text',
        15000,
        WRONG_PASSWORD_TEXT,
      );
      assert.equal(await host.execute('return localStorage.getItem(arguments[0]);', SESSION_KEY), null);
    });

    test('with a second factor on, the code from the sink completes the sign-in', async () => {
      admin(['enable-2fa', '--email', email, '--telegram-chat-id', '4242']);
      const input = 'input[placeholder="Password"]';
      await host.execute('const p = document.querySelector(arguments[0]); p.select();', input);
      await host.type(input, password);
      await host.click('button', { text: 'Log in' });
      const code = await waitUntil(() => latestCode(email), 'a code in the sink');
      await host.type('input[aria-label="2FA code"]', code);
      await host.click('button', { text: 'Verify code' });
      await signedIn(host);
      assert.equal(
        (await host.execute('return JSON.parse(localStorage.getItem(arguments[0]));', SESSION_KEY)).user.email,
        email,
      );
      // The composer is free again.
      assert.equal(await host.execute('return document.querySelector(arguments[0]).readOnly;', COMMAND), false);
    });
  });
});
