// Typing into the command bar's composer, timed in the page: shared by the
// benchmarks that measure what something on screen adds to each key press.
// `page` is { evaluate(expression), pressKey(key), click(selector) }, so the
// same steps drive Chromium and the real host.
import { sleep } from './lib.mjs';

export const COMPOSER = '[aria-label="Command"]';
export const ESCAPE = '\uE00C';
/** The first keys of each typing are left out of the samples: they warm the page up. */
export const WARM_UP = 5;
// Typed at a brisk human pace: one key, its frame, a short pause.
const PAUSE_MS = 30;

// In the page: for every printable key, the time from the key event (its own
// time stamp when the engine gives one on the page's clock, else when the page
// heard it) to the first message task after the frame that followed its input
// event, that is after that frame was painted.
export const PROBE = `(() => {
  if (window.__typing) return true;
  const samples = [];
  window.__typing = samples;
  window.addEventListener('keydown', (event) => {
    if (event.key.length !== 1) return;
    const field = event.target;
    const heard = performance.now();
    const stamped = event.timeStamp > 0 && event.timeStamp <= heard && heard - event.timeStamp < 1000;
    const start = stamped ? event.timeStamp : heard;
    field.addEventListener('input', () => {
      requestAnimationFrame(() => {
        const frameMs = performance.now() - start;
        const channel = new MessageChannel();
        channel.port1.onmessage = () => samples.push({
          ms: performance.now() - start,
          frameMs,
          stamped,
          field: field.id || field.getAttribute('aria-label') || field.tagName,
          shown: (field.value ?? '').endsWith(event.key),
          chatOpen: !!document.querySelector('.pelko-chat-panel'),
        });
        channel.port2.postMessage(null);
      });
    }, { once: true });
  }, true);
  return true;
})()`;

const FOCUS_COMPOSER = `(() => {
  const box = document.querySelector('${COMPOSER}');
  box?.focus();
  return !!box && document.activeElement === box;
})()`;
const COMPOSER_TEXT = `document.querySelector('${COMPOSER}')?.value ?? ''`;

// What the page shows, for a wait that failed.
const STATE = `({
  rows: document.querySelectorAll('.pelko-chat-messages [data-role]').length,
  panels: document.querySelectorAll('.pelko-chat-panel').length,
  clipboardCards: document.querySelectorAll('[data-testid="clipboard-card"]').length,
  composer: ${COMPOSER_TEXT},
  focus: document.activeElement?.getAttribute('aria-label') || document.activeElement?.tagName,
})`;

export async function until(page, expression, what, timeout = 30000) {
  const deadline = Date.now() + timeout;
  while (!(await page.evaluate(expression))) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what} (${JSON.stringify(await page.evaluate(STATE))})`);
    await sleep(50);
  }
}

/** Types `text` into the focused composer one key at a time; answers the samples it gave. */
export async function typeText(page, text, chatOpen) {
  const first = await page.evaluate('window.__typing.length');
  for (const [i, key] of [...text].entries()) {
    await page.pressKey(key);
    const deadline = Date.now() + 10000;
    while ((await page.evaluate('window.__typing.length')) <= first + i) {
      if (Date.now() > deadline) {
        const focus = await page.evaluate('document.activeElement?.id || document.activeElement?.getAttribute("aria-label") || document.activeElement?.tagName');
        throw new Error(`no painted frame within 10 s after key ${i} (focus on ${focus})`);
      }
      await sleep(1);
    }
    await sleep(PAUSE_MS);
  }
  const samples = await page.evaluate(`window.__typing.slice(${first})`);
  const stray = samples.find((sample) => sample.field !== 'Command' || !sample.shown || sample.chatOpen !== chatOpen);
  if (stray) throw new Error(`a key landed elsewhere, was not shown or met the wrong chat: ${JSON.stringify(stray)} (chat open: ${chatOpen})`);
  return samples.slice(WARM_UP);
}

/** One Escape, which empties the composer (the chat's draft or the main text). */
export async function clearComposer(page) {
  await page.pressKey(ESCAPE);
  await until(page, `(${COMPOSER_TEXT}) === ''`, 'Escape to clear the composer', 5000);
}

export async function focusComposer(page) {
  if (!(await page.evaluate(FOCUS_COMPOSER))) throw new Error('the composer did not take the focus');
}
