// Agents managed from Settings inside the real host: a user creates an agent
// in their own project, it is offered by the picker at once, and it answers.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { adminUnavailable, freshEmail } from '../lib/accountService.mjs';
import { ask, chooseTarget, signInAsGuest, signedIn, targetNames, waitInChat } from '../lib/hostFlows.mjs';
import { hostUnavailable, makeHome, startHost } from '../lib/webkitHost.mjs';

const NEW_AGENT = 'form[aria-label="New agent"]';

describe('agents managed from Settings inside the real host', { skip: hostUnavailable || adminUnavailable || false }, () => {
  const email = freshEmail('host-agents');
  const home = makeHome();
  let host;

  before(async () => {
    host = await startHost(home);
    await signInAsGuest(host, { email, password: 'Agents-host-пароль-42', button: 'Register' });
    await signedIn(host);
  });

  after(async () => {
    await host?.quit();
    home.remove();
  });

  test('an agent created in Settings is offered at once and answers', async () => {
    host.pressKeys('ctrl+comma');
    await host.click('.pelko-agents-section button', { text: 'New agent' });
    await host.type(`${NEW_AGENT} input[type="text"]`, 'Scribe');
    await host.type(`${NEW_AGENT} textarea`, 'You keep minutes of meetings.');
    await host.click(`${NEW_AGENT} button[type="submit"]`);
    await host.waitFor(
      "return [...document.querySelectorAll('.pelko-agents-section')].some((s) => s.innerText.includes('Scribe'));",
      'the new agent in the Settings list',
      20000,
    );
    await host.pressKey('\uE00C');
    await host.waitFor("return !document.querySelector('[role=\"dialog\"]');", 'Settings to close', 10000);

    assert.ok((await targetNames(host)).includes('Scribe'), 'the picker offers the new agent without a restart');
    await chooseTarget(host, 'Scribe');
    await ask(host, 'Minutes, please');
    await waitInChat(host, 'Minutes, please');
    await host.waitFor(
      "const panels = document.querySelectorAll('.pelko-chat-panel'); return !!panels[panels.length - 1]?.innerText.includes('Offline responder');",
      'the offline answer from the new agent',
      30000,
    );
  });
});
