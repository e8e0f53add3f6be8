// First words of a streamed answer inside the real host, through the page's
// own path: a question typed into the bar, the account service asking a fake
// OpenAI-compatible provider on loopback, the service's event stream read
// through the host's HTTP bridge, the live answer drawn. The provider sends
// its first words as the first delta and the rest 300 ms later; the time
// measured is from the provider writing the first delta to those words
// painted in the chat (a frame drawn with them, and the task after it). The
// baseline is the same answer arriving whole: the provider answers the
// completion as JSON at once, timed from its send to the answer painted.
// Prints p50 and p95 of both over RUNS questions each, alternating (target:
// first words painted within 50 ms of the provider sending them, p95).
// Both clocks are the wall clock (Date.now() in Node and in the page).
//
// usage (needs a display and the test account service the host's build
// points at, as scripts/test.sh starts it: PELKO_ACCOUNT_SERVICE_URL,
// PELKO_ACCOUNT_SERVICE_BIN and PELKO_ACCOUNT_SERVICE_CONFIG):
//   xvfb-run -a node bench/stream_first_words.mjs [build dir]
// It reports, it does not judge: exits 0 after printing.
import { existsSync } from 'node:fs';
import { createServer } from 'node:http';
import { join, resolve } from 'node:path';
import { admin, adminUnavailable, freshEmail, projectOf } from '../e2e/lib/accountService.mjs';
import { ask, chooseTarget, openBar, signInAsGuest, signedIn, waitInChat } from '../e2e/lib/hostFlows.mjs';
import { makeHome, startHost } from '../e2e/lib/webkitHost.mjs';
import { percentile } from './lib.mjs';
import { sseChunk, sseEnd } from './streamingService.mjs';

const buildDir = resolve(process.argv[2] ?? 'build/test');
const pelko = join(buildDir, 'pelko_desktop', 'pelko');
const RUNS = 20;
const REST_AFTER_MS = 300;

const firstWords = (n) => `Quill-${n} begins the tale:`;
const rest = (n) => ` and the rest of answer ${n} follows, a paragraph of it.\n\n- a list item\n- another one`;

/** The provider: "stream N" questions stream, "whole N" ones are answered at once as JSON. */
async function startProvider() {
  const sent = new Map();
  const server = createServer((req, res) => {
    let body = '';
    req.on('data', (piece) => (body += piece));
    req.on('end', () => {
      const request = JSON.parse(body || '{}');
      const question = [...(request.messages ?? [])].reverse().find((m) => m.role === 'user')?.content ?? '';
      const match = /^(stream|whole) (\d+)$/.exec(typeof question === 'string' ? question.trim() : '');
      if (req.method !== 'POST' || !req.url.endsWith('/chat/completions') || !match) {
        res.writeHead(404).end();
        return;
      }
      const n = Number(match[2]);
      if (match[1] === 'stream' && request.stream === true) {
        res.writeHead(200, { 'content-type': 'text/event-stream', 'cache-control': 'no-cache' });
        res.write(sseChunk(firstWords(n)));
        sent.set(n, Date.now());
        setTimeout(() => res.end(sseChunk(rest(n)) + sseEnd()), REST_AFTER_MS);
        return;
      }
      const text = JSON.stringify({
        id: `bench-${n}`,
        object: 'chat.completion',
        choices: [{ index: 0, message: { role: 'assistant', content: firstWords(n) + rest(n) }, finish_reason: 'stop' }],
        usage: { prompt_tokens: 5, completion_tokens: 30, total_tokens: 35 },
      });
      res.writeHead(200, { 'content-type': 'application/json', 'content-length': Buffer.byteLength(text) });
      res.end(text);
      sent.set(n, Date.now());
    });
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  return {
    baseUrl: `http://127.0.0.1:${server.address().port}/v1`,
    sentAt: (n) => sent.get(n),
    close: () => {
      server.closeAllConnections();
      return new Promise((ok) => server.close(ok));
    },
  };
}

// In the page: when the chat panel first holds `words` (the wall clock of the
// DOM change), and after the frame that draws them and the task after it.
const WATCH_PAINT = `
  const words = arguments[0];
  window.pelkoFirstPaint = null;
  window.pelkoFirstInDom = null;
  const seen = () => [...document.querySelectorAll('.pelko-chat-panel')].some((panel) => panel.textContent.includes(words));
  const observer = new MutationObserver(() => {
    if (!seen()) return;
    observer.disconnect();
    window.pelkoFirstInDom = Date.now();
    requestAnimationFrame(() => setTimeout(() => (window.pelkoFirstPaint = Date.now()), 0));
  });
  observer.observe(document.body, { subtree: true, childList: true, characterData: true });`;

async function main() {
  if (!process.env.DISPLAY) return console.log('stream first words: no DISPLAY; run it as xvfb-run -a node bench/stream_first_words.mjs');
  if (!existsSync(pelko)) return console.log(`stream first words: ${pelko} is missing; build the pelko target`);
  if (adminUnavailable) return console.log(`stream first words: needs the test account service: ${adminUnavailable}`);
  const provider = await startProvider();
  const home = makeHome();
  let host;
  const driverPort = Number(process.env.PELKO_BENCH_DRIVER_PORT) || undefined;
  try {
    const email = freshEmail('bench-first-words');
    host = await startHost(home, { binary: pelko, port: driverPort });
    await signInAsGuest(host, { email, password: 'Bench-first-words-42', button: 'Register' });
    await signedIn(host);
    const name = `bench-words-${Date.now().toString(36)}`;
    admin(['create-provider', '--name', name, '--base-url', provider.baseUrl, '--model', 'bench-model']);
    admin(['create-agent', '--project', projectOf(email), '--name', 'Quill', '--provider', name]);
    // The agent list is read at start.
    await host.quit();
    host = await startHost(home, { binary: pelko, port: driverPort });
    await openBar(host);
    await chooseTarget(host, 'Quill');
    const times = { stream: [], whole: [] };
    const inDomTimes = { stream: [], whole: [] };
    // The first question of each kind warms the page's and the service's paths.
    for (let i = 0; i < 2 * (RUNS + 1); i += 1) {
      const way = (i >> 1) % 2 === i % 2 ? 'stream' : 'whole';
      await host.execute(WATCH_PAINT, firstWords(i));
      await ask(host, `${way} ${i}`);
      await host.waitFor('return window.pelkoFirstPaint !== null;', `the first words of answer ${i} painted`, 30000);
      const { painted, inDom } = await host.execute('return { painted: window.pelkoFirstPaint, inDom: window.pelkoFirstInDom };');
      if (i >= 2) {
        times[way].push(painted - provider.sentAt(i));
        inDomTimes[way].push(inDom - provider.sentAt(i));
      }
      // The whole answer landed before the next question.
      await waitInChat(host, `answer ${i} follows`);
      await host.waitFor("return !document.querySelector('.pelko-chat-panel .pelko-live-answer');", 'the live answer to land', 15000);
    }
    const ms = (v) => `${v.toFixed(0)} ms`;
    const line = (way, target = '') => `p50 ${ms(percentile(times[way], 50))}, p95 ${ms(percentile(times[way], 95))}${target}, max ${ms(Math.max(...times[way]))}` +
      ` (in the page's DOM after p50 ${ms(percentile(inDomTimes[way], 50))}, p95 ${ms(percentile(inDomTimes[way], 95))})`;
    console.log(`first words in the real host, provider send to painted, ${RUNS} questions each way through the account service and the HTTP bridge`);
    console.log(`  streamed, first delta: ${line('stream', ' (target <= 50 ms)')}`);
    console.log(`  answered whole as JSON: ${line('whole')}`);
    console.log(`  streamed / whole at p95: ratio ${(percentile(times.stream, 95) / percentile(times.whole, 95)).toFixed(2)}`);
  } catch (error) {
    console.log(`stream first words: failed: ${error.message}`);
  } finally {
    await host?.quit().catch(() => {});
    await provider.close();
    home.remove();
  }
}

await main();
