// Chats inside the real desktop host, driven through WebKitWebDriver against
// the account service the test command started: one agent, Auto, a follow-up,
// the offline demonstration answer, stopping a reply, and a reply that
// outlives the host; then Roundtables with a failing participant and with
// separate chats, and feedback answered by the team.
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { admin, adminUnavailable, freshEmail, projectOf } from '../lib/accountService.mjs';
import { startHeldUpstream } from '../lib/heldUpstream.mjs';
import {
  ask,
  chooseParticipants,
  chooseTarget,
  leaveChat,
  openBar,
  panelText,
  signInAsGuest,
  signedIn,
  startRoundtable,
  stripCards,
  targetNames,
  unreadOf,
  waitInChat,
} from '../lib/hostFlows.mjs';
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
    // The running app reads its agents again when the bar is shown anew.
    await waitUntil(
      async () => {
        host.pressKeys('ctrl+shift+space');
        await waitUntil(async () => !(await host.isVisible()), 'the bar to hide');
        await openBar(host);
        return (await targetNames(host)).includes('Slowpoke');
      },
      'the new agent in the running app',
      60000,
    );
    // The flows below start from a fresh start, as a user's next day would.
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
    await startRoundtable(host, 'Continue');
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
    if (results) await host.screenshot(join(results, 'host-roundtable-decision.png'));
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
      await host.screenshot(join(results, 'host-demo-answer-table.png'));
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
      await host.screenshot(join(results, 'host-demo-answer-chart.png'));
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
    // The answer came while its chat was closed: its card counts it, once.
    const cards = await stripCards(host);
    const resumed = cards.filter((c) => c.label.startsWith('Keep this'));
    assert.equal(resumed.length, 1, JSON.stringify(cards));
    assert.equal(unreadOf(resumed[0]), 1, JSON.stringify(cards));
    // A chat whose every answer arrived while it was open counts none.
    const opened = cards.filter((c) => /^(Show me a|Which plan should|Please write the)/.test(c.label));
    assert.equal(opened.length, 3, JSON.stringify(cards));
    assert.deepEqual(opened.filter((c) => unreadOf(c) > 0), [], JSON.stringify(cards));
    await host.click(card, { text: 'Keep this' });
    await waitInChat(host, 'Held answer to: Keep this for later');
    assert.equal(occurrences(await panelText(host), 'Held answer to: Keep this for later'), 1);
  });
});

/** A model provider address where nothing listens: every request to it fails. */
async function deadProviderUrl() {
  const server = createServer();
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return `http://127.0.0.1:${port}/v1`;
}

/** The rows of the open chat's answers: author and text (text content: rows far from the view are not laid out). */
const answerRows = (host) =>
  host.execute(`const panels = document.querySelectorAll('.pelko-chat-panel');
    return [...panels[panels.length - 1].querySelectorAll('[data-role="assistant"]')].map((row) => ({
      author: row.querySelector('span')?.firstChild?.textContent?.trim() ?? '',
      text: row.textContent,
      decision: !!row.querySelector('[data-tag="final-decision"]'),
    }));`);

describe('Roundtables and support answers inside the real host', { skip: hostUnavailable || adminUnavailable || false }, () => {
  const email = freshEmail('host-table');
  const home = makeHome();
  let host;

  before(async () => {
    host = await startHost(home);
    await signInAsGuest(host, { email, password: 'Table-host-пароль-42', button: 'Register' });
    await signedIn(host);
    // An agent whose provider cannot be reached.
    const provider = `dead-${Date.now().toString(36)}`;
    admin(['create-provider', '--name', provider, '--base-url', await deadProviderUrl(), '--model', 'dead-model']);
    admin(['create-agent', '--project', projectOf(email), '--name', 'Broken', '--provider', provider]);
    // The agent list is read at start.
    await host.quit();
    host = await startHost(home);
    await openBar(host);
    // The history restore replaces the list once nothing is open: let it land first.
    await host.element('.pelko-chat-strip [data-chat-id^="history:"]', { timeout: 15000 });
  });

  after(async () => {
    await host?.quit();
    home.remove();
  });

  test('a Roundtable of three, one failing at its provider, names the failure and ends with the final decision', async () => {
    await chooseTarget(host, 'Consensus');
    await ask(host, 'Which offer should we take?');
    await host.element('.pelko-roundtable-stage');
    await chooseParticipants(host, ['Analyst', 'Writer', 'Broken']);
    await startRoundtable(host, 'Continue');
    // Every row drawn: the answers' renderer may still be loading when the decision arrives.
    const rows = await waitUntil(async () => {
      const shown = await answerRows(host);
      return shown.length === 4 && shown[3].decision && shown.every((row) => !row.text.includes('Rendering...')) ? shown : null;
    }, 'the final decision', 60000);
    // One answer per participant in their order, then the decision.
    assert.equal(rows.length, 4, JSON.stringify(rows));
    assert.ok(rows[3].decision && /Offline responder/.test(rows[3].text), JSON.stringify(rows[3]));
    // Offline, the decision is made of what the two who answered said (drawn, or still its Markdown).
    for (const part of [/weighed 2 contributions/, /Analyst(\*\*)?: /, /Writer(\*\*)?: /, /Decision: /]) assert.match(rows[3].text, part);
    const broken = rows.slice(0, 3).filter((row) => row.author === 'Broken');
    assert.equal(broken.length, 1, JSON.stringify(rows));
    assert.match(broken[0].text, /model provider/);
    assert.doesNotMatch(broken[0].text, /Offline responder/);
    const answered = rows.slice(0, 3).filter((row) => row.author !== 'Broken');
    assert.deepEqual(answered.map((row) => row.author).sort(), ['Analyst', 'Writer']);
    assert.ok(answered.every((row) => /Offline responder/.test(row.text)), JSON.stringify(answered));
  });

  test('"Ask separately" makes one chat per participant', async () => {
    await leaveChat(host);
    await chooseTarget(host, 'Consensus');
    await ask(host, 'Compare the three offers');
    await host.element('.pelko-roundtable-stage');
    await chooseParticipants(host, ['Analyst', 'Writer', 'Coder']);
    const before = new Set((await stripCards(host)).map((card) => card.id));
    await startRoundtable(host, 'Ask separately');
    await waitInChat(host, 'I opened separate chats with the selected agents and pinned this Consensus chat.');
    const added = await waitUntil(async () => {
      const fresh = (await stripCards(host)).filter((card) => !before.has(card.id));
      return fresh.length >= 3 ? fresh : null;
    }, 'three separate chats in the strip', 30000);
    assert.equal(added.length, 3, JSON.stringify(added));
    assert.deepEqual(added.map((card) => card.model.trim()).sort(), ['Analyst', 'Coder', 'Writer']);
  });

  test('feedback sent with the typed command and answered from the admin command line shows as a support answer', async () => {
    await leaveChat(host);
    const feedback = `The strip could group chats by project (${Date.now().toString(36)}).`;
    await ask(host, 'send-feedback');
    await host.waitForText('Describe what feels awkward, what broke, or what would make the app better.');
    await ask(host, feedback);
    await host.waitForText('Thanks. I saved your feedback and opened a support thread here. You can keep replying in this chat.', 20000);
    const row = admin(['list-feedback'])
      .split('\n')
      .map((line) => line.split('\t'))
      .find((cells) => cells[1] === email && cells[4] === feedback);
    assert.ok(row, `no feedback row for ${email}`);
    const reply = 'Thanks! Grouping by project is planned for the next release.';
    assert.match(admin(['reply-feedback', '--id', row[0]], reply), /Replied to feedback/);
    // The team's reply arrives with the next history restore.
    await host.quit();
    host = await startHost(home);
    await openBar(host);
    await host.element('.pelko-chat-strip [data-chat-id^="history:"]', { timeout: 15000 });
    const thread = await waitUntil(
      async () => (await stripCards(host)).find((card) => card.label.startsWith('The strip could')) ?? null,
      'the support thread in the strip',
      15000,
    );
    await host.clickElement(await host.execute('return document.querySelector(`.pelko-chat-strip [data-chat-id="${arguments[0]}"] button`);', thread.id));
    await waitInChat(host, reply);
    const rows = await answerRows(host);
    assert.ok(rows.some((answer) => answer.text.includes(reply)), JSON.stringify(rows));
    assert.match(await panelText(host), /Mavrel/);
  });
});
