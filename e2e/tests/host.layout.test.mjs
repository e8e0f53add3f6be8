// The bar's layout with much in it, inside the real host: a picker with many
// agents keeps its last entry clear of the bar, ten chats leave a way to the
// ones past the edge, and Settings lists every key that opens Pelko. Each is
// kept as a screenshot.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { admin, adminUnavailable, freshEmail, projectOf } from '../lib/accountService.mjs';
import { ask, COMMAND, leaveChat, openBar, PILL, signInAsGuest, signedIn, waitInChat } from '../lib/hostFlows.mjs';
import { hostUnavailable, makeHome, startHost, waitUntil } from '../lib/webkitHost.mjs';

const AGENTS = 9;
const CHATS = 10;

describe('the bar with many agents and chats inside the real host', { skip: hostUnavailable || adminUnavailable || false }, () => {
  const email = freshEmail('host-layout');
  const home = makeHome();
  const shots = process.env.PELKO_TEST_RESULTS;
  let host;

  before(async () => {
    host = await startHost(home);
    await signInAsGuest(host, { email, password: 'Layout-host-пароль-42', button: 'Register' });
    await signedIn(host);
    // The offline responder is always there, as the provider named "offline".
    const provider = 'offline';
    for (let i = 1; i <= AGENTS; i += 1) {
      admin(['create-agent', '--project', projectOf(email), '--name', `Helper ${i}`, '--provider', provider]);
    }
    await host.quit();
    host = await startHost(home);
    await openBar(host);
  });

  after(async () => {
    await host?.quit();
    home.remove();
  });

  test('the picker with many agents shows its last entry above the bar', async () => {
    await leaveChat(host);
    await host.click(PILL);
    await host.element('[role="option"]');
    const { lastBottom, listBottom, barTop, scrollable } = await host.execute(`
      const list = document.querySelector('[role="listbox"]');
      list.scrollTop = list.scrollHeight;
      const last = [...list.querySelectorAll('[role="option"]')].at(-1);
      return {
        lastBottom: last.getBoundingClientRect().bottom,
        listBottom: list.getBoundingClientRect().bottom,
        barTop: document.querySelector('${PILL}').getBoundingClientRect().top,
        scrollable: list.scrollHeight > list.clientHeight,
      };`);
    assert.ok(lastBottom <= listBottom + 1 && listBottom <= barTop, JSON.stringify({ lastBottom, listBottom, barTop, scrollable }));
    if (shots) await host.screenshot(join(shots, 'host-picker-many-agents.png'));
    await host.click('[role="option"][aria-selected="true"]');
  });

  test('ten chats leave a button to the cards past the edge', async () => {
    for (let i = 1; i <= CHATS; i += 1) {
      await leaveChat(host);
      await ask(host, `Layout question number ${i}`);
      await waitInChat(host, `Layout question number ${i}`);
    }
    await leaveChat(host);
    const cards = await host.execute("return document.querySelectorAll('.pelko-chat-strip [data-chat-id]').length;");
    assert.ok(cards >= CHATS, `cards: ${cards}`);
    const overflowing = await host.execute(
      "const s = document.querySelector('.pelko-chat-strip'); return s.scrollWidth > s.clientWidth;",
    );
    if (overflowing) await host.element('button[aria-label="More chats"]');
    if (shots) await host.screenshot(join(shots, 'host-strip-ten-chats.png'));
  });

  test('Settings lists the keys that open Pelko in the platform words', async () => {
    host.pressKeys('ctrl+comma');
    await host.element('[data-shortcut-bindings]');
    const listed = await host.execute("return document.querySelector('[data-shortcut-bindings]').innerText;");
    assert.match(listed, /Ctrl\+Shift\+Space/);
    assert.match(listed, /Ctrl\+Shift\+K/);
    assert.ok(!listed.includes('CommandOrControl'), listed);
    const field = await host.execute("return document.getElementById('pelko-settings-shortcut').value;");
    assert.equal(field, 'Ctrl+Shift+Space');
    if (shots) await host.screenshot(join(shots, 'host-settings.png'));
  });
});

describe('the very first start inside the real host', { skip: hostUnavailable || false }, () => {
  const home = makeHome({ firstStart: true });
  let host;

  after(async () => {
    await host?.quit();
    home.remove();
  });

  test('shows the bar without a key press, once', async () => {
    host = await startHost(home);
    await waitUntil(() => host.isVisible(), 'the bar shown on the first start', 20000);
    await host.element(COMMAND);
    await host.quit();
    host = await startHost(home);
    await host.element('body');
    assert.equal(await host.isVisible(), false, 'a later start stays hidden until summoned');
  });
});
