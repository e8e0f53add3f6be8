// Chats inside the real desktop host, driven through WebKitWebDriver against
// the account service the test command started: one agent, Auto, a follow-up,
// the offline demonstration answer, stopping a reply, and a reply that
// outlives the host.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { admin, adminUnavailable, freshEmail, projectOf } from '../lib/accountService.mjs';
import { startHeldUpstream } from '../lib/heldUpstream.mjs';
import { ask, chooseTarget, leaveChat, openBar, panelText, signInAsGuest, signedIn, waitInChat } from '../lib/hostFlows.mjs';
import { hostUnavailable, makeHome, startHost, waitUntil } from '../lib/webkitHost.mjs';

const occurrences = (text, part) => (text ?? '').split(part).length - 1;

describe('chats inside the real host', { skip: hostUnavailable || adminUnavailable || false }, () => {
  const email = freshEmail('host-chat');
  const home = makeHome();
  let host;
  let upstream;

  before(async () => {
    upstream = await startHeldUpstream();
    host = await startHost(home);
    await signInAsGuest(host, { email, password: 'Chat-host-пароль-42', button: 'Register' });
    await signedIn(host);
    // An agent whose provider answers only when the test says so.
    const provider = `held-${Date.now().toString(36)}`;
    admin(['create-provider', '--name', provider, '--base-url', upstream.baseUrl, '--model', 'held-model']);
    admin(['create-agent', '--project', projectOf(email), '--name', 'Slowpoke', '--provider', provider]);
    // The agent list is read at start.
    await host.quit();
    host = await startHost(home);
    await openBar(host);
  });

  after(async () => {
    await host?.quit();
    await upstream?.close();
    home.remove();
  });

  test('asks one agent, shows the answer, and answers a follow-up in the same chat', async () => {
    await chooseTarget(host, 'Analyst');
    await ask(host, 'What is the capital of France?');
    await waitInChat(host, 'received your message: “What is the capital of France?”');
    await ask(host, 'And of Italy?');
    await waitInChat(host, 'received your message: “And of Italy?”');
    assert.match(await panelText(host), /What is the capital of France\?[\s\S]*And of Italy\?/);
  });

  test('Auto names the agent it chose', async () => {
    await chooseTarget(host, 'Auto');
    await ask(host, 'Please write the code of a small parser');
    const chosen = await waitUntil(
      async () => (await panelText(host))?.match(/Auto chose (.+)\. Why\?/)?.[1],
      'Auto to name its choice',
      30000,
    );
    assert.ok(['Analyst', 'Assistant', 'Coder', 'Writer', 'Slowpoke'].includes(chosen), chosen);
  });

  test('a Roundtable asks every agent and ends with the final decision', async () => {
    await leaveChat(host);
    // The history restore waits for the open chat to close and then replaces
    // the list (closing what is open): let it land first.
    await host.element('.pelko-chat-strip [data-chat-id^="history:"]', { timeout: 15000 });
    await chooseTarget(host, 'Consensus');
    await ask(host, 'Which plan should we pick?');
    await host.element('.pelko-roundtable-stage');
    const participants = await host.execute("return document.querySelectorAll('.pelko-roundtable-tiles [aria-pressed=\"true\"]').length;");
    assert.ok(participants >= 2, `participants: ${participants}`);
    await host.click('.pelko-roundtable-stage button', { text: 'Continue' });
    // Slowpoke, added after the sign-in, may sit at the table: let it answer.
    await waitUntil(async () => {
      upstream.release();
      return host.execute("return !!document.querySelector('.pelko-chat-panel [data-tag=\"final-decision\"]');");
    }, 'the final decision', 60000);
    // The last panel: the one closed before may still be fading out.
    const answers = await host.execute(
      "return [...[...document.querySelectorAll('.pelko-chat-panel')].at(-1).querySelectorAll('[data-role=\"assistant\"]')].map((row) => row.textContent);",
    );
    // One answer per participant, then the decision.
    assert.equal(answers.length, participants + 1, JSON.stringify(answers));
    assert.ok(answers.every((text) => /Offline responder|Held answer/.test(text)), JSON.stringify(answers));
    await host.execute(
      "const tag = document.querySelector('.pelko-chat-panel [data-tag=\"final-decision\"]'); tag.scrollIntoView({ block: 'start' });",
    );
    // The decision in view is drawn as Markdown, not left as its plain text.
    await waitUntil(
      () => host.execute("return !!document.querySelector('.pelko-chat-panel [data-tag=\"final-decision\"]').closest('[data-role]').querySelector('.markdown-content');"),
      'the decision drawn',
      30000,
    );
    const results = process.env.PELKO_TEST_RESULTS;
    if (results) host.screenshot(join(results, 'host-roundtable-decision.png'));
  });

  test('the demonstration answer shows a table, maths, highlighted code with a copy button and a chart', async () => {
    await chooseTarget(host, 'Analyst');
    await ask(host, 'Show me a demo');
    const shown = await host.waitFor(
      `const answers = document.querySelectorAll('.pelko-chat-panel [data-role="assistant"]');
       const last = answers[answers.length - 1];
       if (!last) return null;
       const parts = {
         table: !!last.querySelector('table'),
         maths: !!last.querySelector('.katex'),
         code: !!last.querySelector('pre code .hljs-keyword, pre code [class*="hljs-"]'),
         copy: !!last.querySelector('button[aria-label^="Copy"]'),
         chart: !!last.querySelector('canvas, svg[data-zr-dom-id], [_echarts_instance_]'),
       };
       return Object.values(parts).every(Boolean) ? parts : null;`,
      'every part of the demonstration answer',
      30000,
    );
    assert.ok(shown);
    // Kept with the test results: the table, then the chart as the window shows them.
    const results = process.env.PELKO_TEST_RESULTS;
    if (results) {
      await host.waitFor(
        `const answers = document.querySelectorAll('.pelko-chat-panel [data-role="assistant"]');
         return answers[answers.length - 1].getAnimations({ subtree: true }).length === 0;`,
        'the answer to be fully revealed',
        60000,
      );
      host.screenshot(join(results, 'host-demo-answer-table.png'));
      // The chart is drawn once it comes near the view; scroll until it is there.
      await host.waitFor(
        `const answers = document.querySelectorAll('.pelko-chat-panel [data-role="assistant"]');
         const last = answers[answers.length - 1];
         const chart = last.querySelector('canvas, [_echarts_instance_]');
         (chart ?? last.querySelector('pre:last-of-type') ?? last).scrollIntoView({ block: 'center' });
         return !!chart;`,
        'the chart in view',
        15000,
      );
      // Let the chart's entry animation finish before it is captured.
      await host.run('await new Promise((r) => setTimeout(r, 1500));');
      host.screenshot(join(results, 'host-demo-answer-chart.png'));
    }
  });

  test('Stop ends a reply, and its late answer never shows', async () => {
    await chooseTarget(host, 'Slowpoke');
    await ask(host, 'Take your time');
    await waitUntil(() => upstream.seen.includes('Take your time'), 'the provider to be asked', 30000);
    await host.click('[aria-label="Stop generation"]');
    await host.waitForText('Generation stopped.');
    upstream.release();
    // A later question in the same chat: once its answer is shown, the
    // earlier one has had every chance to arrive.
    await ask(host, 'Next one');
    await waitUntil(() => upstream.seen.includes('Next one'), 'the provider to be asked again', 30000);
    upstream.release();
    await waitInChat(host, 'Held answer to: Next one');
    assert.equal(occurrences(await panelText(host), 'Held answer to: Take your time'), 0);
  });

  test('a reply cut off by quitting comes back once after a restart', async () => {
    await chooseTarget(host, 'Slowpoke');
    await ask(host, 'Keep this for later');
    await waitUntil(() => upstream.seen.includes('Keep this for later'), 'the provider to be asked', 30000);
    await host.quit();
    upstream.release();
    host = await startHost(home);
    await openBar(host);
    // The restore asks for the cut-off reply again (the service may have to
    // ask the provider again); its card then shows the answer.
    const card = '.pelko-chat-strip [role="listitem"] button';
    await waitUntil(async () => {
      upstream.release();
      return host.execute(
        'return [...document.querySelectorAll(arguments[0])].some((b) => b.innerText.includes(arguments[1]));',
        card,
        'Held answer to: Keep this for later',
      );
    }, 'the resumed answer on its card', 30000);
    await host.click(card, { text: 'Keep this' });
    await waitInChat(host, 'Held answer to: Keep this for later');
    assert.equal(occurrences(await panelText(host), 'Held answer to: Keep this for later'), 1);
  });
});
