// Answers as they are written, inside the real desktop host: the provider's
// first words are on screen while it still holds the rest, the finished
// answer takes their place once, and Stop keeps what was written and hangs up
// on the provider. A pasted screenshot reaches the provider as the picture.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { admin, adminUnavailable, freshEmail, projectOf } from '../lib/accountService.mjs';
import { startHeldUpstream } from '../lib/heldUpstream.mjs';
import {
  ask,
  chooseTarget,
  COMMAND,
  copyImageToClipboard,
  openBar,
  panelText,
  signInAsGuest,
  signedIn,
  solidPng,
  waitInChat,
} from '../lib/hostFlows.mjs';
import { hostUnavailable, makeHome, startHost, waitUntil } from '../lib/webkitHost.mjs';

const FIRST_WORDS = 'Once upon a time,';
const LIVE = '.pelko-chat-panel .pelko-live-answer';

describe('a streamed answer inside the real host', { skip: hostUnavailable || adminUnavailable || false }, () => {
  const email = freshEmail('host-stream');
  const home = makeHome();
  let host;
  let upstream;

  before(async () => {
    upstream = await startHeldUpstream({ firstWords: FIRST_WORDS });
    host = await startHost(home);
    await signInAsGuest(host, { email, password: 'Stream-host-пароль-42', button: 'Register' });
    await signedIn(host);
    const provider = `stream-${Date.now().toString(36)}`;
    admin(['create-provider', '--name', provider, '--base-url', upstream.baseUrl, '--model', 'stream-model']);
    admin(['create-agent', '--project', projectOf(email), '--name', 'Storyteller', '--provider', provider]);
    await host.quit();
    host = await startHost(home);
    await openBar(host);
    await chooseTarget(host, 'Storyteller');
  });

  after(async () => {
    await host?.quit();
    await upstream?.close();
    home.remove();
  });

  test('the first words show while the provider holds the rest, then the answer lands once', async () => {
    await ask(host, 'Tell me a story');
    await host.waitFor(
      `return [...document.querySelectorAll('${LIVE}')].some((e) => e.innerText.includes(arguments[0]));`,
      'the first words drawn as they arrive',
      30000,
      FIRST_WORDS,
    );
    assert.equal(upstream.heldCount(), 1, 'the provider still holds the rest');
    const shots = process.env.PELKO_TEST_RESULTS;
    if (shots) await host.screenshot(join(shots, 'host-streaming-first-words.png'));

    upstream.release();
    await waitInChat(host, `${FIRST_WORDS} Held answer to: Tell me a story`);
    await host.waitFor(`return !document.querySelector('${LIVE}');`, 'the live answer to give way to the answer', 15000);
    const text = await panelText(host);
    assert.equal(text.split(FIRST_WORDS).length - 1, 1, `the words show once: ${text}`);
  });

  test('Stop mid-stream keeps what was written and hangs up on the provider', async () => {
    await ask(host, 'Tell me another');
    await host.waitFor(
      `return [...document.querySelectorAll('${LIVE}')].some((e) => e.innerText.includes(arguments[0]));`,
      'the first words of the second answer',
      30000,
      FIRST_WORDS,
    );
    await host.click('[aria-label="Stop generation"]');
    await waitInChat(host, 'Generation stopped.');
    const text = await panelText(host);
    const after = text.slice(text.lastIndexOf('Tell me another'));
    assert.ok(after.includes(FIRST_WORDS), `the partial answer stays: ${after}`);
    await waitUntil(async () => upstream.hungUp.includes('Tell me another'), 'the provider to see the hang-up', 15000);
  });

  test('a pasted screenshot reaches the provider as the picture itself', async () => {
    const clipboard = await copyImageToClipboard(solidPng(37, 23, [200, 30, 60]));
    try {
      await host.click(COMMAND);
      host.pressKeys('ctrl+v');
      await host.waitFor(
        "const img = document.querySelector('.pelko-composer .pelko-attachment-chip img'); return !!img && img.complete && img.naturalWidth === 37;",
        'the pasted picture uploaded as a chip',
        20000,
      );
    } finally {
      await clipboard.release();
    }
    await ask(host, 'What colour is this?');
    await waitUntil(async () => upstream.seen.some((q) => Array.isArray(q)), 'the provider to receive the question', 30000);
    const parts = upstream.seen.find((q) => Array.isArray(q));
    assert.deepEqual(parts.find((p) => p.type === 'text')?.text, 'What colour is this?');
    const image = parts.find((p) => p.type === 'image_url')?.image_url?.url ?? '';
    assert.match(image, /^data:image\/png;base64,/, 'a data address, never a URL for the provider to fetch');
    const png = Buffer.from(image.slice(image.indexOf(',') + 1), 'base64');
    assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [37, 23], 'the picture keeps its size');
    upstream.release();
    await waitInChat(host, '"text":"What colour is this?"');
  });
});
