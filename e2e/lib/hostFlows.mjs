// What a person does in the real host's bar, step by step: summon it, answer
// the sign-in chat, pick a target, ask.
import { spawn, spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { deflateSync } from 'node:zlib';
import { waitUntil } from './webkitHost.mjs';

export const ENTER = '\uE007';
export const COMMAND = '[aria-label="Command"]';
export const PILL = '[aria-haspopup="listbox"]';

const russian = JSON.parse(readFileSync(new URL('../../web/i18n/tables/ru.json', import.meta.url), 'utf8')).commandInput.phrases;
// The panel's collapse button in either interface language.
const COLLAPSE = ['Collapse', russian.Collapse].map((label) => `button[aria-label="${label}"]`).join(', ');

/** Opens the bar and waits for its composer. */
export async function openBar(host) {
  await host.summon();
  await host.element(COMMAND);
}

/** A guest's question opens the sign-in chat; fills it and presses `button`. */
export async function signInAsGuest(host, { email, password, button, question = 'Hello there' }) {
  await openBar(host);
  await host.type(COMMAND, question + ENTER);
  await host.waitForText('Sign in to continue');
  await host.type('input[placeholder="Email"]', email);
  await host.type('input[placeholder="Password"]', password);
  await host.click('button', { text: button });
}

/**
 * Waits until the sign-in chat has said so and closed itself, and the guest's
 * question has been asked again in a chat of its own; then leaves that chat.
 */
export async function signedIn(host, { question = 'Hello there' } = {}) {
  await host.waitForText('Logged in. Reopening your question.', 20000);
  await host.waitFor("return !document.body.innerText.includes('Sign in to continue');", 'the sign-in chat to close', 10000);
  await waitInChat(host, question, 'the guest question asked again');
  await leaveChat(host);
}

/** The names the target selector offers. */
export async function targetNames(host) {
  await host.click(PILL);
  await host.element('[role="option"]');
  const names = await host.execute(
    "return [...document.querySelectorAll('[role=option]')].map((o) => o.innerText.trim().split('\\n')[0]);",
  );
  // Choosing the current entry again closes the list and changes nothing;
  // Escape would also close the bar.
  await host.click('[role="option"][aria-selected="true"]');
  await host.waitFor("return !document.querySelector('[role=option]');", 'the target list to close');
  return names;
}

/**
 * Closes the open chat, which brings back the target selector: Escape, or the
 * panel's collapse button where the panel keeps Escape for itself (a system
 * chat).
 */
export async function leaveChat(host) {
  const pillShown = () => host.execute(`return !!document.querySelector('${PILL}');`);
  await waitUntil(async () => {
    if (await pillShown()) return true;
    const collapse = await host.execute(
      'return [...document.querySelectorAll(arguments[0])].filter((b) => b.getClientRects().length).at(-1) ?? null;',
      COLLAPSE,
    );
    if (collapse) await host.clickElement(collapse).catch(() => {});
    else await host.pressKey('\uE00C');
    await new Promise((resolve) => setTimeout(resolve, 300));
    return pillShown();
  }, 'the open chat to close', 15000);
}

/** Picks a target (an agent's name, "Auto", ...) in the selector. */
export async function chooseTarget(host, name) {
  await leaveChat(host);
  const chosen = () => host.execute(`return document.querySelector('${PILL}')?.getAttribute('aria-label') === arguments[0];`, name);
  // The agents arrive after start-up and the list may redraw under a click:
  // open the list and pick until the choice holds.
  await waitUntil(async () => {
    if (await chosen()) return true;
    if (!(await host.execute('return !!document.querySelector(\'[role="option"]\');'))) await host.click(PILL);
    try {
      await host.click('[role="option"]', { text: name, timeout: 3000 });
      await host.waitFor(`return document.querySelector('${PILL}')?.getAttribute('aria-label') === arguments[0];`, `${name} chosen`, 3000, name);
      return true;
    } catch {
      // Close a list that lacks it (or went stale); it opens afresh next time.
      await host.click('[role="option"][aria-selected="true"]', { timeout: 1000 }).catch(() => {});
      return false;
    }
  }, `${name} chosen`, 30000);
}

// The chat panel shown last: a closed one may still be fading out.
const LAST_PANEL = "const panels = document.querySelectorAll('.pelko-chat-panel'); const panel = panels[panels.length - 1];";

/** The open chat's text, or null. */
export const panelText = (host) => host.execute(`${LAST_PANEL} return panel?.innerText ?? null;`);

/** Waits until the open chat shows `text`. */
export const waitInChat = (host, text, what = `"${text}" in the chat`) =>
  host.waitFor(`${LAST_PANEL} return !!panel?.innerText.includes(arguments[0]);`, what, 30000, text);

/** Sends `text` from the composer. */
export async function ask(host, text) {
  await host.type(COMMAND, text + ENTER);
}

/** A PNG of `width` × `height` pixels in one colour, as the bytes of a screenshot would be. */
export function solidPng(width, height, [r, g, b] = [40, 120, 220]) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (bytes) => {
    let c = 0xffffffff;
    for (const byte of bytes) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const out = Buffer.alloc(12 + data.length);
    out.writeUInt32BE(data.length, 0);
    out.write(type, 4, 'latin1');
    data.copy(out, 8);
    out.writeUInt32BE(crc(out.subarray(4, 8 + data.length)), 8 + data.length);
    return out;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const row = Buffer.concat([Buffer.from([0]), Buffer.from(Array.from({ length: width }, () => [r, g, b]).flat())]);
  const pixels = deflateSync(Buffer.concat(Array.from({ length: height }, () => row)));
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', pixels),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

/**
 * Puts a PNG on the X clipboard as a screenshot tool does: only the image,
 * no text. The clipboard holds it until release() (or another owner).
 */
export async function copyImageToClipboard(png) {
  const owner = spawn('xclip', ['-quiet', '-selection', 'clipboard', '-t', 'image/png', '-i'], { stdio: ['pipe', 'ignore', 'ignore'] });
  owner.stdin.end(png);
  await waitUntil(
    () => spawnSync('xclip', ['-selection', 'clipboard', '-t', 'TARGETS', '-o'], { encoding: 'utf8', timeout: 2000 }).stdout?.includes('image/png'),
    'the image on the clipboard',
    10000,
  );
  return {
    async release() {
      if (owner.exitCode !== null) return;
      owner.kill('SIGTERM');
      await new Promise((resolve) => owner.once('exit', resolve));
    },
  };
}

/** Opens the chat whose card in the strip shows `text`. */
export async function openCard(host, text) {
  await host.click('.pelko-chat-strip [role="listitem"] button', { text });
}

/** What has the keyboard focus: its tag, accessible name and a few states. */
export const focused = (host) =>
  host.execute(`const e = document.activeElement;
    return e && { tag: e.tagName.toLowerCase(), label: e.getAttribute('aria-label'), popup: e.getAttribute('aria-haspopup'),
      expanded: e.getAttribute('aria-expanded'), activeDescendant: e.getAttribute('aria-activedescendant') };`);

/** The composer's text. */
export const composerText = (host) => host.execute(`return document.querySelector('${COMMAND}')?.value ?? null;`);

/** The chat strip's cards: id, accessible name (title, and the unread count in brackets) and model line. */
export const stripCards = (host) =>
  host.execute(`return [...document.querySelectorAll('.pelko-chat-strip [data-chat-id]')].map((card) => {
      const face = card.querySelector('button');
      return { id: card.dataset.chatId, label: face?.getAttribute('aria-label') ?? '', model: face?.querySelector('span span')?.textContent ?? '' };
    });`);

/** The unread count a card's accessible name carries, 0 without one. */
export const unreadOf = (card) => Number(card.label.match(/ \((\d+)\)$/)?.[1] ?? 0);

/**
 * Starts the Roundtable awaiting in the stage with its "Continue" or "Ask
 * separately" button. The tiles may still redraw as the agents arrive, moving
 * the button under a click: press until the stage is gone.
 */
export async function startRoundtable(host, label) {
  const waiting = () => host.execute("return !!document.querySelector('.pelko-roundtable-stage');");
  await waitUntil(async () => {
    if (!(await waiting())) return true;
    await host.click('.pelko-roundtable-stage button', { text: label });
    return waitUntil(async () => !(await waiting()), 'the Roundtable to start', 3000).catch(() => false);
  }, `the Roundtable started with "${label}"`, 20000);
}

/** In a Roundtable awaiting its start, presses exactly the tiles of `names`. */
export async function chooseParticipants(host, names) {
  await host.element('.pelko-roundtable-tiles [aria-pressed]');
  await waitUntil(async () => {
    const wrong = await host.execute(
      `return [...document.querySelectorAll('.pelko-roundtable-tiles [aria-pressed]')]
         .find((tile) => (tile.getAttribute('aria-pressed') === 'true') !== arguments[0].includes(tile.querySelector('span span')?.textContent.trim())) ?? null;`,
      names,
    );
    if (!wrong) return true;
    await host.clickElement(wrong);
    return false;
  }, `the participants ${names.join(', ')}`, 15000);
}
