// Streamed answer rendering: a 20,000-token Markdown answer (paragraphs,
// lists, code fences, tables; 4 characters a token) written into the page's
// LiveAnswer at 200 tokens/s, against the same answer drawn once, finished, by
// MarkdownRenderer. Both in the same page, in a scrolling list like the chat
// view's, with the renderer's modules already loaded; in Chromium, then in the
// real host's webview.
//
// How the pace is kept without 100 s of wall time: at 200 tokens/s a 60 Hz
// frame brings 3.33 tokens, so the answer is fed in 6,000 steps of 13.3
// characters. Each step is one task that writes the text so far into the
// page's store of live answers and, in the frames where the store would
// redraw (it spaces redraws out as the answer grows: redrawDelay, on the
// stream's clock), runs its flush at once, with React committing
// synchronously and the list following the end laid out: the work that frame
// does before painting.
// Steps yield to the page between them, so its own frames, intersection
// observers and deferred redraws run as they would. What is printed:
//  - the longest step (a frame's script, style and layout) and, in Chromium,
//    the longest main-thread task it reports over 50 ms while streaming
//    (target: under 50 ms); the median step in each fifth of the answer shows
//    how a frame's work grows with the text;
//  - in Chromium, the main thread's total task time (DevTools' TaskDuration,
//    thread CPU time) from the first step to the answer settled, against the
//    same from mounting the finished answer to it drawn (target: within 2x);
//    in the host, which reports no task time, the steps' own time against the
//    finished answer's mount-to-drawn wall time. Paint runs at the display's
//    pace in both, so the streamed run paints fewer frames than it would over
//    100 s: a frame's paint of the growing last block is not in the figures.
// usage: xvfb-run -a node bench/stream_render.mjs [build dir]   (Chromium at
// /usr/bin/chromium; the build dir's web-dist gives Chromium the page's
// stylesheet; without a display only the Chromium half runs)
// It reports, it does not judge: exits 0 after printing.
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { CHROMIUM, launch } from './chromium.mjs';
import { median } from './lib.mjs';
import { startDrivenHost } from './webdriver.mjs';
import { CHARS_PER_TOKEN, FRAME_HZ, TOKENS, TOKENS_PER_SECOND, answerText, streamRenderBundle, warmSample } from './streamRenderPage.mjs';

const buildDir = resolve(process.argv[2] ?? 'build/test');
const pelko = join(buildDir, 'pelko_desktop', 'pelko');
const WHOLE_RUNS = 3;

/** The built page's own stylesheets, so that the list lays out as in the app. */
function pageCss() {
  const dir = join(buildDir, 'pelko_desktop', 'assets', 'web-dist', 'assets');
  if (!existsSync(dir)) return '';
  return readdirSync(dir).filter((f) => f.endsWith('.css')).map((f) => readFileSync(join(dir, f), 'utf8')).join('\n');
}

async function openPage(browser) {
  const { targetId } = await browser.send('Target.createTarget', { url: 'about:blank' });
  const { sessionId } = await browser.send('Target.attachToTarget', { targetId, flatten: true });
  const page = (method, params) => browser.send(method, params, sessionId);
  await page('Runtime.enable');
  await page('Performance.enable', { timeDomain: 'threadTicks' });
  const evaluate = async (expression) => {
    const { result, exceptionDetails } = await page('Runtime.evaluate', { expression, awaitPromise: true, returnByValue: true });
    if (exceptionDetails) throw new Error(exceptionDetails.exception?.description ?? exceptionDetails.text);
    return result.value;
  };
  const taskSeconds = async () => (await page('Performance.getMetrics')).metrics.find((m) => m.name === 'TaskDuration').value;
  return { evaluate, taskSeconds };
}

// Long tasks (Chromium reports those over 50 ms).
// (Long animation frames are left out: back-to-back steps hold a frame open
// across many short tasks.)
const WATCH_LONG = `window.pelkoLong = { task: 0 };
  new PerformanceObserver((list) => { for (const e of list.getEntries()) pelkoLong.task = Math.max(pelkoLong.task, e.duration); }).observe({ type: 'longtask' });`;

async function inChromium(bundle) {
  if (!existsSync(CHROMIUM)) return console.log(`stream render: no Chromium at ${CHROMIUM}`);
  const profile = mkdtempSync(join(tmpdir(), 'pelko-stream-render-profile-'));
  let browser;
  try {
    browser = launch(profile);
    const { evaluate, taskSeconds } = await openPage(browser);
    await evaluate(`const style = document.createElement('style'); style.textContent = ${JSON.stringify(`${pageCss()}\n${bundle.css}`)}; document.head.append(style);`);
    await evaluate(bundle.script);
    await evaluate(WATCH_LONG);
    await evaluate(`pelkoStreamBench.warm(${JSON.stringify(warmSample())})`);
    const runs = { whole: [], stream: [] };
    const measure = async (way) => {
      await evaluate('pelkoLong.task = 0;');
      const before = await taskSeconds();
      const result = way === 'whole'
        ? await evaluate(`pelkoStreamBench.whole(${JSON.stringify(text)})`)
        : await evaluate(`pelkoStreamBench.stream(${JSON.stringify(text)}, ${charsPerFrame})`);
      const cpuMs = ((await taskSeconds()) - before) * 1000;
      runs[way].push({ ...result, cpuMs, ...(await evaluate('({ ...pelkoLong })')) });
    };
    // One streamed run (6,000 steps), between drawings of the finished answer.
    await measure('whole');
    await measure('stream');
    for (let run = 1; run < WHOLE_RUNS; run += 1) await measure('whole');
    const whole = (key) => median(runs.whole.map((r) => r[key]));
    const [s] = runs.stream;
    const ms = (v) => `${v.toFixed(1)} ms`;
    const over50 = (v) => (v ? ms(v) : 'none');
    console.log(`streamed answer in Chromium: ${TOKENS} tokens (${text.length} characters) at ${TOKENS_PER_SECOND} tokens/s, ${s.frames} frames of ${charsPerFrame.toFixed(1)} characters, one streamed run; the finished answer drawn ${WHOLE_RUNS} times (median)`);
    console.log(`  longest frame's script, style and layout while streaming: ${ms(s.longestStep)} at character ${s.longestAt} (target under 50 ms)`);
    console.log(`  a frame's script, style and layout, median in each fifth of the answer: ${s.fifths.map(ms).join(', ')}`);
    console.log(`  longest main-thread task Chromium reported over 50 ms: streaming ${over50(s.task)}, drawing the finished answer ${over50(whole('task'))}`);
    console.log(`  main-thread task time: streamed ${ms(s.cpuMs)} (the frames' steps ${ms(s.stepsMs)}), finished answer drawn once ${ms(whole('cpuMs'))}: ratio ${(s.cpuMs / whole('cpuMs')).toFixed(2)} (target within 2)`);
    if (s.drawn !== runs.whole[0].drawn) console.log(`  note: the live answer ended with ${s.drawn} characters of text drawn, the finished one with ${runs.whole[0].drawn}`);
  } catch (error) {
    console.log(`stream render in Chromium: failed: ${error.message}`);
  } finally {
    await browser?.close();
    rmSync(profile, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  }
}

// The same in the real host's webview. WebKit reports neither long tasks nor
// the main thread's task time: the streamed steps' own time is set against
// the wall time from mounting the finished answer to it drawn, nearly all of
// it one task.
async function inHost(bundle) {
  if (!process.env.DISPLAY) return console.log('stream render in the host: no DISPLAY; run it as xvfb-run -a node bench/stream_render.mjs');
  if (!existsSync(pelko)) return console.log(`stream render in the host: ${pelko} is missing; build the pelko target`);
  let host;
  try {
    host = await startDrivenHost(pelko);
    await host.summon();
    await host.execute(`const style = document.createElement('style'); style.textContent = ${JSON.stringify(bundle.css)}; document.head.append(style);`);
    await host.execute(bundle.script);
    await host.run(`await pelkoStreamBench.warm(${JSON.stringify(warmSample())});`);
    const wholes = [await host.run(`return await pelkoStreamBench.whole(${JSON.stringify(text)});`)];
    const s = await host.run(`return await pelkoStreamBench.stream(${JSON.stringify(text)}, ${charsPerFrame});`);
    for (let run = 1; run < WHOLE_RUNS; run += 1) wholes.push(await host.run(`return await pelkoStreamBench.whole(${JSON.stringify(text)});`));
    const whole = median(wholes.map((w) => w.wallMs));
    const ms = (v) => `${v.toFixed(1)} ms`;
    console.log(`streamed answer in the real host: the same answer and pace, one streamed run; the finished answer drawn ${WHOLE_RUNS} times (median)`);
    console.log(`  longest frame's script, style and layout while streaming: ${ms(s.longestStep)} at character ${s.longestAt} (target under 50 ms)`);
    console.log(`  a frame's script, style and layout, median in each fifth of the answer: ${s.fifths.map(ms).join(', ')}`);
    console.log(`  the frames' steps together ${ms(s.stepsMs)}, finished answer mounted to drawn ${ms(whole)}: ratio ${(s.stepsMs / whole).toFixed(2)} (target within 2)`);
  } catch (error) {
    console.log(`stream render in the host: failed: ${error.message}`);
  } finally {
    await host?.stop();
  }
}

const text = answerText();
const charsPerFrame = (TOKENS_PER_SECOND / FRAME_HZ) * CHARS_PER_TOKEN;
const out = mkdtempSync(join(tmpdir(), 'pelko-stream-render-'));
try {
  const bundle = await streamRenderBundle(out);
  await inChromium(bundle);
  await inHost(bundle);
} catch (error) {
  console.log(`stream render: failed: ${error.message}`);
} finally {
  rmSync(out, { recursive: true, force: true });
}
