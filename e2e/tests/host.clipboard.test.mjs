// The clipboard history inside the real host: what the user copies (a code
// block's copy button, Ctrl+C on a selection) lands in the strip newest first,
// a card copies its text back onto the X clipboard, each account sees only its
// own history (signing out through Settings), and a secret is kept nowhere.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { adminUnavailable, freshEmail, serviceDataDir } from '../lib/accountService.mjs';
import { COMMAND, ask, chooseTarget, leaveChat, signInAsGuest, signedIn, waitInChat } from '../lib/hostFlows.mjs';
import { hostUnavailable, makeHome, startHost, waitUntil } from '../lib/webkitHost.mjs';

const CARD = '[data-testid="clipboard-card"]';
const SECRET = 'sk-proj-Zq8vN2rT5xW1yB4cE7fH0jK3mP6sU9aD';
const LINK = 'https://www.example.org/pelko-guide';

/** The strip's cards, newest first, as "kind: label". */
const cardLabels = (host) =>
  host.execute(
    `return [...document.querySelectorAll('${CARD}')].map((card) => card.dataset.kind + ': ' + card.querySelector('button[aria-expanded]').getAttribute('aria-label').trim());`,
  );
/** Waits until the cards are the `expected` ones (regular expressions), in order. */
const waitForCards = (host, expected, what) =>
  waitUntil(
    async () => {
      const labels = await cardLabels(host);
      return labels.length === expected.length && expected.every((pattern, i) => pattern.test(labels[i])) && labels;
    },
    `${what} (cards: ${expected.join(', ')})`,
    20000,
  ).catch(async (error) => {
    throw new Error(`${error.message}; the strip shows ${JSON.stringify(await cardLabels(host))}`);
  });
const CODE_CARD = /^text: def fibonacci/;
const LINK_CARD = new RegExp(`^link: ${LINK.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}`);
const textCard = (text) => new RegExp(`^text: ${text}$`);

const xClipboard = () => spawnSync('xclip', ['-selection', 'clipboard', '-o'], { encoding: 'utf8', timeout: 2000 }).stdout;

/** Ctrl+C as the user's keyboard sends it to whatever has the focus. */
async function pressCopy(host) {
  const keys = {
    type: 'key',
    id: 'keyboard',
    actions: [
      { type: 'keyDown', value: '\uE009' },
      { type: 'keyDown', value: 'c' },
      { type: 'keyUp', value: 'c' },
      { type: 'keyUp', value: '\uE009' },
    ],
  };
  await host.actions([keys]);
}

/** Every file under `dir` whose bytes hold `text`. */
function filesHolding(dir, text) {
  const found = [];
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) found.push(...filesHolding(path, text));
    else if (readFileSync(path).includes(text)) found.push(path);
  }
  return found;
}

describe('clipboard history inside the real host', { skip: hostUnavailable || adminUnavailable || false }, () => {
  const first = freshEmail('host-clip-a');
  const second = freshEmail('host-clip-b');
  const home = makeHome();
  let host;

  before(async () => {
    host = await startHost(home);
    await signInAsGuest(host, { email: first, password: 'Clip-host-пароль-1', button: 'Register' });
    await signedIn(host);
  });

  after(async () => {
    await host?.quit();
    home.remove();
  });

  test('a code block copied with its button and a link copied with Ctrl+C show newest first, and a card copies back', async () => {
    await chooseTarget(host, 'Analyst');
    await ask(host, 'show code');
    await host.element('button[aria-label="Copy code"]', { timeout: 30000 });
    await host.click('button[aria-label="Copy code"]');
    const code = await waitUntil(() => xClipboard().trim(), 'the code on the X clipboard');
    assert.match(code, /def /);

    await ask(host, `Read ${LINK} first`);
    await waitInChat(host, LINK);
    // Select the link where the answer quotes it, and copy it as a user would.
    // The answer's rendered link, once the Markdown has replaced the plain stand-in.
    const LINK_SHOWN = `const panels = document.querySelectorAll('.pelko-chat-panel');
       const answer = [...panels[panels.length - 1].querySelectorAll('[data-role="assistant"]')].at(-1);
       return answer?.querySelector('a[href="' + arguments[0] + '"]') ?? null;`;
    await host.waitFor(LINK_SHOWN, 'the link in the rendered answer', 30000, LINK);
    const selected = await host.execute(
      `const shown = (() => { ${LINK_SHOWN} })();
       const range = document.createRange();
       range.selectNodeContents(shown);
       getSelection().removeAllRanges();
       getSelection().addRange(range);
       return getSelection().toString();`,
      LINK,
    );
    assert.equal(selected, LINK);
    await pressCopy(host);
    await waitForCards(host, [LINK_CARD, CODE_CARD], 'the link before the code');
    assert.equal(xClipboard(), LINK);

    // The code's card copies it back onto the X clipboard.
    await host.execute(`document.querySelectorAll('${CARD} > button[aria-expanded]')[1].focus();`);
    const copyBack = await host.execute(`return document.querySelectorAll('${CARD} button[aria-label="Copy clipboard item"]')[1];`);
    await host.clickElement(copyBack);
    await waitUntil(() => xClipboard().trim() === code, 'the code back on the X clipboard');
    await waitForCards(host, [CODE_CARD, LINK_CARD], 'the code moved to the front');
    const results = process.env.PELKO_TEST_RESULTS;
    if (results) await host.screenshot(join(results, 'host-clipboard-strip.png'));
    await leaveChat(host);
  });

  test('a secret key copied from the composer is kept nowhere', async () => {
    await host.type(COMMAND, SECRET);
    await host.execute(`const box = document.querySelector('${COMMAND}'); box.focus(); box.select();`);
    await pressCopy(host);
    await waitUntil(() => xClipboard() === SECRET, 'the secret on the X clipboard (the copy itself went through)');
    await host.execute(`const box = document.querySelector('${COMMAND}'); box.select();`);
    await host.pressKey('\uE003');

    // A later copy is uploaded with the account's list: once the service has
    // it, every upload after the secret has been made.
    const later = 'copied after the secret';
    await host.type(COMMAND, later);
    await host.execute(`const box = document.querySelector('${COMMAND}'); box.focus(); box.select();`);
    await pressCopy(host);
    await waitForCards(host, [textCard(later), CODE_CARD, LINK_CARD], 'the later copy, and no secret');
    await waitUntil(() => filesHolding(serviceDataDir(), later).length > 0, 'the account service to hold the later copy');

    assert.deepEqual(filesHolding(serviceDataDir(), SECRET), []);
    const storage = await host.execute('return JSON.stringify(Object.entries(localStorage));');
    assert.ok(!storage.includes(SECRET), 'the secret is in local storage');
    assert.ok(storage.includes(later));
    assert.ok(!(await host.execute('return document.body.innerText;')).includes(SECRET));
  });

  test('another account signed in on the same machine sees only its own history', async () => {
    const firstCards = await cardLabels(host);
    assert.ok(firstCards.length >= 3);
    await host.click('[aria-haspopup="listbox"]');
    await host.click('[role="option"]', { text: 'Manage..' });
    await host.click('[role="dialog"] button', { text: 'Sign out' });
    await host.waitForText('Signed out.');
    await waitForCards(host, [], 'the strip of a guest');
    // The session ended on the service: a restart does not sign the first account in again.
    await host.quit();
    host = await startHost(home);
    await signInAsGuest(host, { email: second, password: 'Clip-host-пароль-2', button: 'Register' });
    await signedIn(host);
    await host.type(COMMAND, 'only mine');
    await host.execute(`const box = document.querySelector('${COMMAND}'); box.focus(); box.select();`);
    await pressCopy(host);
    await waitForCards(host, [textCard('only mine')], 'the second account’s own copy alone');
  });
});
