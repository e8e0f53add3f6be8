// The composer inside the real desktop host, driven through WebKitWebDriver
// against the account service the test command started: a pasted screenshot,
// the order in which Escape closes things, the target selector by keyboard,
// a message scheduled for later that outlives the host, and voice input from
// WebKit's mock microphone transcribed through the service.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { extname, join } from 'node:path';
import { isDeepStrictEqual } from 'node:util';
import { after, before, describe, test } from 'node:test';
import { admin, adminUnavailable, freshEmail, projectOf } from '../lib/accountService.mjs';
import { bundleWebModule } from '../lib/clientBundle.mjs';
import {
  ask,
  chooseTarget,
  COMMAND,
  composerText,
  copyImageToClipboard,
  focused,
  leaveChat,
  openBar,
  openCard,
  PILL,
  signInAsGuest,
  signedIn,
  solidPng,
  waitInChat,
} from '../lib/hostFlows.mjs';
import { hostUnavailable, makeHome, startHost, waitUntil } from '../lib/webkitHost.mjs';

const ESCAPE = '\uE00C';
const TAB = '\uE004';
const ARROW_UP = '\uE013';
const ARROW_DOWN = '\uE015';
const ENTER = '\uE007';

/** The composer's own key for the message it keeps for later, from its source. */
async function sendLaterKeyOf(userId) {
  const [script] = await bundleWebModule("export { sendLaterKey } from './conversation/composer/sendLater';", { format: 'esm' });
  const module = await import(`data:text/javascript;base64,${Buffer.from(script.text).toString('base64')}`);
  return module.sendLaterKey(userId);
}

const userIdOf = (email) => {
  const row = admin(['list-users'])
    .split('\n')
    .map((line) => line.split('\t'))
    .find((cells) => cells.includes(email));
  if (!row) throw new Error(`no user ${email}`);
  return row[0];
};

// What the bar shows, in the terms the Escape steps change.
const BAR_STATE = `
  const panels = document.querySelectorAll('.pelko-chat-panel');
  const ring = document.querySelector('.pelko-composer button[aria-label^="Context window"]');
  const pill = document.querySelector('${PILL}');
  return {
    imagePreview: !!document.querySelector('[role="dialog"][aria-modal="true"] img'),
    ringPinned: ring?.getAttribute('aria-expanded') === 'true',
    chatOpen: !pill && panels.length > 0,
    text: document.querySelector('${COMMAND}')?.value ?? null,
    target: pill?.getAttribute('aria-label') ?? null,
  };`;

// Where the service sends recordings, from its configuration. The page only
// ever talks to the service built into the host, so a stand-in of the
// transcription endpoint is reachable only where the run configured one.
const transcriptionUrl = (() => {
  try {
    return new URL(JSON.parse(readFileSync(process.env.PELKO_ACCOUNT_SERVICE_CONFIG, 'utf8')).transcription_base_url);
  } catch {
    return null;
  }
})();
const standInUnavailable = !transcriptionUrl
  ? 'the account service has no transcription_base_url'
  : transcriptionUrl.protocol !== 'http:' || transcriptionUrl.hostname !== '127.0.0.1' || !transcriptionUrl.port
    ? `the transcription endpoint ${transcriptionUrl} is not on an http://127.0.0.1:<port> address`
    : '';

/**
 * An OpenAI-compatible transcription endpoint on the configured address: keeps
 * every form it was sent, and answers `reply` (status and body) for each.
 */
async function startTranscriptionStandIn() {
  const received = [];
  const standIn = { received, reply: { status: 200, body: { text: '' } } };
  const server = createServer(async (req, res) => {
    const chunks = [];
    for await (const chunk of req) chunks.push(chunk);
    const body = Buffer.concat(chunks);
    const entry = { method: req.method, path: req.url, fields: {}, files: [] };
    try {
      const form = await new Request('http://stand-in/', { method: 'POST', headers: { 'content-type': req.headers['content-type'] ?? '' }, body }).formData();
      for (const [name, value] of form) {
        if (typeof value === 'string') entry.fields[name] = value;
        else entry.files.push({ field: name, name: value.name, type: value.type, bytes: Buffer.from(await value.arrayBuffer()) });
      }
    } catch (error) {
      entry.formError = error.message;
    }
    received.push(entry);
    res.writeHead(standIn.reply.status, { 'content-type': 'application/json' });
    res.end(JSON.stringify(standIn.reply.body));
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(Number(transcriptionUrl.port), '127.0.0.1', resolve);
  });
  standIn.close = () => new Promise((resolve) => server.close(resolve));
  return standIn;
}

/** Whether an MP4 file has a media data box with samples in it. */
function mp4HasSamples(bytes) {
  for (let at = 0; at + 8 <= bytes.length; ) {
    let size = bytes.readUInt32BE(at);
    let head = 8;
    if (size === 1 && at + 16 <= bytes.length) {
      size = Number(bytes.readBigUInt64BE(at + 8));
      head = 16;
    } else if (size === 0) {
      size = bytes.length - at;
    }
    if (bytes.toString('latin1', at + 4, at + 8) === 'mdat' && size > head) return true;
    if (size < 8) return false;
    at += size;
  }
  return false;
}

// Recording types the service passes on, the file name extensions true to
// each, the first bytes of such a file, and whether it carries sound.
const AUDIO_FORMATS = {
  'audio/mp4': { extensions: ['.m4a', '.mp4'], magic: (bytes) => bytes.subarray(4, 8).toString('latin1') === 'ftyp', sound: mp4HasSamples },
  'audio/webm': { extensions: ['.webm'], magic: (bytes) => bytes.subarray(0, 4).equals(Buffer.from([0x1a, 0x45, 0xdf, 0xa3])), sound: (bytes) => bytes.length > 1000 },
  'audio/ogg': { extensions: ['.ogg', '.oga'], magic: (bytes) => bytes.subarray(0, 4).toString('latin1') === 'OggS', sound: (bytes) => bytes.length > 1000 },
  'audio/wav': {
    extensions: ['.wav'],
    magic: (bytes) => bytes.subarray(0, 4).toString('latin1') === 'RIFF' && bytes.subarray(8, 12).toString('latin1') === 'WAVE',
    sound: (bytes) => bytes.length > 44 && bytes.readUInt32LE(40) > 0,
  },
};

const MIC = '.pelko-composer button[aria-label="Voice input"]';
// The level meter's bar heights in pixels, or null when it is not shown.
const METER = "const bars = document.querySelector('.pelko-composer .pelko-voice-bars'); return bars ? [...bars.children].map((bar) => bar.getBoundingClientRect().height) : null;";
// An idle bar is 0.18 of 28 px high; a meter above it hears something.
const hearing = (heights) => !!heights && heights.some((height) => height > 6);

/** Starts recording from an empty main composer and waits until the meter moves. */
async function startRecording(host) {
  await leaveChat(host);
  await waitUntil(async () => {
    if ((await composerText(host)) === '') return true;
    await host.pressKey(ESCAPE);
    return false;
  }, 'an empty main composer', 10000);
  await host.click(MIC);
  await host.element(`${MIC}[aria-pressed="true"]`, { timeout: 10000 });
  return waitUntil(async () => {
    const heights = await host.execute(METER);
    return hearing(heights) && heights;
  }, 'the level meter to hear the microphone', 15000);
}

const cardsWith = (host, text) =>
  host.execute(
    "return [...document.querySelectorAll('.pelko-chat-strip [role=\"listitem\"] button')].filter((b) => b.innerText.includes(arguments[0])).length;",
    text,
  );

describe('the composer inside the real host', { skip: hostUnavailable || adminUnavailable || false }, () => {
  const email = freshEmail('host-composer');
  const home = makeHome();
  let host;
  let clipboard;

  before(async () => {
    host = await startHost(home);
    await signInAsGuest(host, { email, password: 'Composer-host-пароль-42', button: 'Register' });
    await signedIn(host);
  });

  after(async () => {
    await clipboard?.release();
    await host?.quit();
    home.remove();
  });

  test('a pasted screenshot becomes a PNG chip, goes up with the message and shows in it', async () => {
    await chooseTarget(host, 'Analyst');
    // A screenshot tool leaves only an image on the clipboard, no text, no file.
    clipboard = await copyImageToClipboard(solidPng(37, 23));
    // The host reads it as the page's last resort would.
    const held = await host.invoke('read_clipboard_image');
    assert.deepEqual([held.width, held.height, held.data_url.slice(0, 22)], [37, 23, 'data:image/png;base64,']);
    await host.click(COMMAND);
    host.pressKeys('ctrl+v');
    const chip = await host.waitFor(
      "return document.querySelector('.pelko-composer .pelko-attachment-chip')?.innerText.trim().split('\\n')[0] ?? null;",
      'the pasted image as a chip',
      20000,
    );
    assert.match(chip, /^clipboard-screenshot-\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d-\d{3}Z\.png$/);
    await host.waitFor(
      "const img = document.querySelector('.pelko-composer .pelko-attachment-chip img'); return !!img && img.complete && img.naturalWidth === 37;",
      'the chip to show the uploaded picture',
      20000,
    );
    assert.equal(await composerText(host), '', 'the paste inserted no text');
    await clipboard.release();
    clipboard = null;

    await ask(host, 'What is in this screenshot?');
    await waitInChat(host, 'received your message: “What is in this screenshot?');
    // The picture in the message is the uploaded one, loaded from the service.
    await host.waitFor(
      `const panels = document.querySelectorAll('.pelko-chat-panel');
       const img = panels[panels.length - 1]?.querySelector('img[alt^="clipboard-screenshot-"]');
       return !!img && img.complete && img.naturalWidth === 37 && img.naturalHeight === 23;`,
      'the screenshot shown in the message',
      20000,
    );
    assert.equal(await host.execute("return document.querySelectorAll('.pelko-composer .pelko-attachment-chip').length;"), 0);
    const results = process.env.PELKO_TEST_RESULTS;
    if (results) await host.screenshot(join(results, 'host-pasted-screenshot.png'));
  });

  test('each Escape closes the innermost open thing first, and the last one hides the bar', async () => {
    await chooseTarget(host, 'Analyst');
    await host.type(COMMAND, 'main words');
    await openCard(host, 'screenshot');
    await waitInChat(host, 'What is in this screenshot?');
    await host.type(COMMAND, 'draft words');
    // The ring by a click, the picture by the keyboard: a pointer press
    // elsewhere would unpin the ring.
    await host.click('.pelko-composer button[aria-label^="Context window"]');
    await host.execute(
      "const panels = document.querySelectorAll('.pelko-chat-panel'); panels[panels.length - 1].querySelector('button:has(img[alt^=\"clipboard-screenshot-\"])').focus();",
    );
    await host.pressKey(ENTER);

    const open = { imagePreview: true, ringPinned: true, chatOpen: true, text: 'draft words', target: null };
    const steps = [
      ['at the start', open],
      ['the image preview closes', { ...open, imagePreview: false }],
      ['the context ring lets go', { ...open, imagePreview: false, ringPinned: false }],
      ["the chat's draft is cleared", { ...open, imagePreview: false, ringPinned: false, text: '' }],
      ['the chat closes, back to the main text', { imagePreview: false, ringPinned: false, chatOpen: false, text: 'main words', target: 'Analyst' }],
      ['the main text is cleared and the target is Auto again', { imagePreview: false, ringPinned: false, chatOpen: false, text: '', target: 'Auto' }],
    ];
    for (const [index, [what, expected]] of steps.entries()) {
      if (index > 0) await host.pressKey(ESCAPE);
      let state;
      await waitUntil(async () => isDeepStrictEqual((state = await host.execute(BAR_STATE)), expected), what, 10000).catch(() => {});
      assert.deepEqual(state, expected, what);
      assert.equal(await host.isVisible(), true, `the bar is still shown when ${what}`);
    }
    await host.pressKey(ESCAPE);
    await waitUntil(async () => !(await host.isVisible()), 'the bar to hide', 10000);
    await openBar(host);
  });

  test('the target selector is reached by Tab, moved by arrows, chosen by Enter, and takes the next message', async () => {
    await leaveChat(host);
    // From the composer, Tab reaches the pill. The window may still be taking
    // the focus from the desktop (leaving the page's focus on nothing): then start over.
    let pill;
    await waitUntil(async () => {
      await host.click(COMMAND);
      if ((await focused(host))?.label !== 'Command') return false;
      await host.pressKey(TAB);
      pill = await focused(host);
      return pill?.popup === 'listbox';
    }, 'the pill reached by Tab from the composer', 10000);
    assert.ok(pill.label, 'the pill has an accessible name');

    await host.pressKey(ENTER);
    await host.element('[role="listbox"] [role="option"]');
    const names = await host.execute(
      "return [...document.querySelectorAll('[role=option]')].map((o) => o.innerText.trim().split('\\n')[0]);",
    );
    const choosable = names.filter((name) => name !== 'Manage..');
    assert.ok(choosable.includes('Writer') && choosable.includes('Auto'), JSON.stringify(names));
    const labelAndActive = () =>
      host.execute(`const pill = document.querySelector('${PILL}');
        const active = document.getElementById(pill.getAttribute('aria-activedescendant') ?? '');
        return { label: pill.getAttribute('aria-label'), focused: document.activeElement === pill,
          active: active?.getAttribute('aria-selected') === 'true' ? active.innerText.trim().split('\\n')[0] : null };`);
    // Each arrow selects the next entry as it goes, wrapping round and never stopping on "Manage..".
    let at = choosable.indexOf(pill.label);
    assert.notEqual(at, -1, `${pill.label} among ${JSON.stringify(choosable)}`);
    for (const [key, by] of [[ARROW_DOWN, 1], [ARROW_DOWN, 1], [ARROW_UP, -1], [ARROW_UP, -1], [ARROW_UP, -1]]) {
      await host.pressKey(key);
      at = (at + by + choosable.length) % choosable.length;
      const name = choosable[at];
      await host.waitFor(
        `const pill = document.querySelector('${PILL}'); return pill.getAttribute('aria-label') === arguments[0] && pill.getAttribute('aria-expanded') === 'true';`,
        `${name} selected by the arrow`,
        5000,
        name,
      );
      assert.deepEqual(await labelAndActive(), { label: name, focused: true, active: name });
    }
    while (choosable[at] !== 'Writer') {
      await host.pressKey(ARROW_DOWN);
      at = (at + 1) % choosable.length;
      await host.waitFor(`return document.querySelector('${PILL}').getAttribute('aria-label') === arguments[0];`, choosable[at], 5000, choosable[at]);
    }
    await host.pressKey(ENTER);
    await host.waitFor("return !document.querySelector('[role=option]');", 'the list to close', 5000);
    assert.deepEqual(await labelAndActive(), { label: 'Writer', focused: true, active: null });

    await ask(host, 'Who answers this one?');
    await waitInChat(host, 'received your message: “Who answers this one?”');
    const title = await host.execute("const panels = document.querySelectorAll('.pelko-chat-panel'); return panels[panels.length - 1].getAttribute('aria-label');");
    assert.equal(title, 'Writer');
  });

  test('a message scheduled for later outlives a restart of the host and is sent once after it', async () => {
    await leaveChat(host);
    // The test service has no credit limit, so it never names a later credit
    // window to the "Send later" button; the schedule is left as the button
    // keeps it, due a little after the host has gone.
    const question = `Scheduled question ${Date.now().toString(36)}`;
    const key = await sendLaterKeyOf(userIdOf(email));
    const message = { at: Date.now() + 12000, text: question, attachments: [], targetId: 'auto', organizationId: Number(projectOf(email)), participants: null };
    await host.execute('localStorage.setItem(arguments[0], arguments[1]);', key, JSON.stringify(message));
    await host.quit();

    host = await startHost(home);
    await openBar(host);
    const card = '.pelko-chat-strip [role="listitem"] button';
    await waitUntil(
      () => host.execute('return [...document.querySelectorAll(arguments[0])].some((b) => b.innerText.includes(arguments[1]) && b.innerText.includes("received your message"));', card, question),
      'the scheduled message answered on its card',
      60000,
    );
    assert.ok(Date.now() >= message.at, 'sent no earlier than scheduled');
    assert.equal(await host.execute('return localStorage.getItem(arguments[0]);', key), null, 'the schedule is gone once sent');

    // Once: the service's history, read again at the next start, holds it once.
    await host.quit();
    host = await startHost(home);
    await openBar(host);
    await host.element('.pelko-chat-strip [data-chat-id^="history:"]', { timeout: 20000 });
    await waitUntil(async () => (await cardsWith(host, question)) > 0, 'the restored card', 20000);
    assert.equal(await cardsWith(host, question), 1);
    await openCard(host, question);
    await waitInChat(host, question);
    // Text content, not the rendered text: rows the webview has not laid out yet have none.
    const times = () =>
      host.execute("const panels = document.querySelectorAll('.pelko-chat-panel'); return panels[panels.length - 1].textContent.split(arguments[0]).length - 1;", question);
    await waitUntil(async () => (await times()) >= 2, 'the question and its answer in the chat', 10000).catch(() => {});
    assert.equal(await times(), 2, 'the question and its echo in the answer, once each');
  });

  describe('voice input', { skip: standInUnavailable || false }, () => {
    let standIn;
    before(async () => {
      standIn = await startTranscriptionStandIn();
    });
    after(async () => {
      await standIn?.close();
    });

    test('a spoken message is recorded, transcribed through the service and lands in the composer', async () => {
      const spoken = `Dictated words ${Date.now().toString(36)}`;
      standIn.reply = { status: 200, body: { text: `  ${spoken}\n` } };
      const heights = await startRecording(host);
      const heard = Date.now();
      assert.equal(heights.length, 18);
      assert.equal(await host.execute(`return !!document.querySelector('${COMMAND}');`), false, 'the meter stands in for the box');
      const results = process.env.PELKO_TEST_RESULTS;
      if (results) await host.screenshot(join(results, 'host-voice-meter.png'));

      // A second of sound at least, so that the recording holds samples.
      await waitUntil(async () => Date.now() - heard >= 1000 && hearing(await host.execute(METER)), 'a second of the microphone heard', 10000);
      await host.click(`${MIC}[aria-pressed="true"]`);
      await waitUntil(async () => (await composerText(host)) === spoken, 'the transcription in the composer', 20000);
      assert.equal(await host.execute(METER), null, 'the meter gives the box back');

      assert.equal(standIn.received.length, 1, 'one request reached the transcription endpoint');
      const [request] = standIn.received;
      assert.equal(request.formError, undefined);
      assert.deepEqual([request.method, request.path], ['POST', `${transcriptionUrl.pathname.replace(/\/+$/, '')}/audio/transcriptions`]);
      assert.equal(request.fields.model, 'gpt-4o-mini-transcribe');
      assert.equal(request.files.length, 1, 'one audio file');
      const [file] = request.files;
      const format = AUDIO_FORMATS[file.type];
      assert.ok(format, `an audio type the service passes on: ${file.type}`);
      assert.equal(file.field, 'file');
      assert.match(file.name, /^pelko-voice\.[a-z0-9]+$/);
      assert.ok(format.extensions.includes(extname(file.name)), `${file.name} named as its type ${file.type}`);
      assert.ok(format.magic(file.bytes), `the bytes are ${file.type}`);
      assert.ok(format.sound(file.bytes), `a recording with sound in it, not ${file.bytes.length} bytes of headers`);
    });

    test('Escape throws the recording away, and a failing transcription shows its reason', async () => {
      await startRecording(host);
      const before = standIn.received.length;
      await host.pressKey(ESCAPE);
      await host.element(COMMAND, { timeout: 10000 });
      assert.equal(await host.isVisible(), true, 'the Escape only ended the recording');
      assert.equal(await composerText(host), '');
      assert.equal(standIn.received.length, before, 'nothing was sent');

      standIn.reply = { status: 503, body: { error: { message: 'overloaded' } } };
      await startRecording(host);
      await host.click(`${MIC}[aria-pressed="true"]`);
      await host.element('.pelko-toast', { text: 'The transcription service answered HTTP 503.', timeout: 20000 });
      await host.element(COMMAND, { timeout: 10000 });
      assert.equal(await composerText(host), '', 'the draft is left as it was');
      assert.equal(standIn.received.length, before + 1);
    });
  });

  test('without a transcription endpoint the service says so and the composer shows it', { skip: transcriptionUrl ? 'the account service has a transcription endpoint' : false }, async () => {
    await startRecording(host);
    await host.click(`${MIC}[aria-pressed="true"]`);
    await host.element('.pelko-toast', { text: 'Voice transcription is not configured', timeout: 20000 });
    await host.element(COMMAND, { timeout: 10000 });
    assert.equal(await composerText(host), '');
  });
});
