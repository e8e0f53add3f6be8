// What a person does in the real host's bar, step by step: summon it, answer
// the sign-in chat, pick a target, ask.
import { readFileSync } from 'node:fs';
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
 * panel's collapse button where the panel keeps Escape for itself (a
 * Roundtable waiting to start).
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
  // The agents arrive after start-up; a list opened before them is opened again.
  await waitUntil(async () => {
    await host.click(PILL);
    const found = await host.element('[role="option"]', { text: name, timeout: 3000 }).catch(() => null);
    if (found) return true;
    await host.click('[role="option"][aria-selected="true"]').catch(() => {});
    return false;
  }, `${name} among the targets`, 20000);
  await host.click('[role="option"]', { text: name });
  await host.waitFor(`return document.querySelector('${PILL}')?.getAttribute('aria-label') === arguments[0];`, `${name} chosen`, 10000, name);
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
