// A model provider that refuses the agent's key, inside the real desktop host:
// the answer is one sentence drawn as an error with Retry and its details one
// click away, the toast and the chat's card say the same, no raw answer body
// shows anywhere, and Retry asks again once the provider takes the key.
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { admin, adminUnavailable, freshEmail, projectOf } from '../lib/accountService.mjs';
import { ask, chooseTarget, openBar, signInAsGuest, signedIn, waitInChat } from '../lib/hostFlows.mjs';
import { hostUnavailable, makeHome, startHost } from '../lib/webkitHost.mjs';

const SENTENCE = 'The model provider refused the API key of agent Gatekeeper; ask your administrator to check it.';
const PROVIDER_WORDS = 'Incorrect API key provided.';

/** An OpenAI-compatible provider on loopback that refuses every key until told to accept. */
async function startKeyCheckingProvider() {
  let accepting = false;
  const server = createServer((req, res) => {
    let body = '';
    req.on('data', (chunk) => (body += chunk));
    req.on('end', () => {
      if (!accepting) {
        res.writeHead(401, { 'content-type': 'application/json' });
        res.end(JSON.stringify({ error: { message: PROVIDER_WORDS, type: 'invalid_request_error', code: 'invalid_api_key' } }));
        return;
      }
      const messages = JSON.parse(body).messages ?? [];
      const question = [...messages].reverse().find((m) => m.role === 'user')?.content ?? '';
      res.writeHead(200, { 'content-type': 'application/json' });
      res.end(JSON.stringify({
        id: 'ok-1',
        object: 'chat.completion',
        choices: [{ index: 0, message: { role: 'assistant', content: `Key accepted for: ${question}` }, finish_reason: 'stop' }],
        usage: { prompt_tokens: 5, completion_tokens: 5, total_tokens: 10 },
      }));
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    baseUrl: `http://127.0.0.1:${server.address().port}/v1`,
    accept() {
      accepting = true;
    },
    close() {
      server.closeAllConnections();
      return new Promise((resolve) => server.close(resolve));
    },
  };
}

// Everything on screen that is text: the page's visible text and the
// accessible names of its controls (the strip's cards carry their text there).
const SCREEN_TEXT = `return document.body.innerText + '\\n' +
  [...document.querySelectorAll('[aria-label]')].map((e) => e.getAttribute('aria-label')).join('\\n');`;

describe('a failing model provider inside the real host', { skip: hostUnavailable || adminUnavailable || false }, () => {
  const email = freshEmail('host-errors');
  const home = makeHome();
  let host;
  let provider;

  before(async () => {
    provider = await startKeyCheckingProvider();
    host = await startHost(home);
    await signInAsGuest(host, { email, password: 'Errors-host-пароль-42', button: 'Register' });
    await signedIn(host);
    const name = `key-check-${Date.now().toString(36)}`;
    admin(['create-provider', '--name', name, '--base-url', provider.baseUrl, '--model', 'key-model']);
    admin(['create-agent', '--project', projectOf(email), '--name', 'Gatekeeper', '--provider', name]);
    // The agent list is read at start.
    await host.quit();
    host = await startHost(home);
    await openBar(host);
  });

  after(async () => {
    await host?.quit();
    await provider?.close();
    home.remove();
  });

  test('a refused key shows the sentence with Retry and details, never the raw answer', async () => {
    await chooseTarget(host, 'Gatekeeper');
    await ask(host, 'Who holds the key?');
    await host.waitFor(
      "return [...document.querySelectorAll('.pelko-chat-panel [data-kind=\"failure\"]')].some((e) => e.innerText.includes(arguments[0]));",
      'the failure sentence in the chat',
      30000,
      SENTENCE,
    );
    // The toast says the same sentence (it may already be fading out).
    const toasts = await host.execute("return [...document.querySelectorAll('.pelko-toast')].map((t) => t.innerText);");
    assert.ok(toasts.some((text) => text.includes(SENTENCE)), JSON.stringify(toasts));
    const failure = '.pelko-chat-panel [data-kind="failure"]';
    await host.element(`${failure} button`, { text: 'Retry' });

    const screen = await host.execute(SCREEN_TEXT);
    assert.ok(!/[{}]|HTTP \d{3}|upstream_error|"error"/.test(screen), screen);

    // The chat's card says the sentence too.
    const card = await host.execute(
      "return [...document.querySelectorAll('.pelko-chat-strip [data-chat-id]')].map((c) => c.textContent).find((t) => t.includes('Who holds the')) ?? null;",
    );
    assert.ok(card?.includes(SENTENCE), String(card));

    // The provider's own words are one click away.
    assert.ok(!screen.includes(PROVIDER_WORDS));
    await host.click(`${failure} button[aria-expanded="false"]`, { text: 'Details' });
    await waitInChat(host, PROVIDER_WORDS, "the provider's message in the details");
    const details = await host.execute(`return document.querySelector('${failure} dl')?.innerText ?? '';`);
    assert.match(details, /Provider status\s+401/);

    // Kept as the picture of the error answer.
    await host.waitFor(
      "return document.querySelector('.pelko-chat-panel').getAnimations({ subtree: true }).length === 0;",
      'the panel to settle',
      15000,
    );
    const shots = process.env.PELKO_TEST_RESULTS;
    if (shots) await host.screenshot(join(shots, 'host-error-answer.png'));
  });

  test('Retry asks again and the answer takes the failure\'s place', async () => {
    provider.accept();
    await host.click('.pelko-chat-panel [data-kind="failure"] button', { text: 'Retry' });
    await waitInChat(host, 'Key accepted for: Who holds the key?');
    await host.waitFor(
      "return !document.querySelector('.pelko-chat-panel [data-kind=\"failure\"]');",
      'the failure to give way to the answer',
      15000,
    );
  });
});
