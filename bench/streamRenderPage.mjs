// The streamed-answer rendering benchmark's answer and the page code it runs,
// shared by its Chromium and real-host halves.
import { join } from 'node:path';
import { bundleWebModule } from '../e2e/lib/clientBundle.mjs';

export const TOKENS = 20000;
export const CHARS_PER_TOKEN = 4;
export const TOKENS_PER_SECOND = 200;
export const FRAME_HZ = 60;

function section(i) {
  const n = i + 1;
  return [
    `## Part ${n}: rolling out the build`,
    `Roll the service out region by region and watch the **p95 latency** and the error budget of part ${n}. Keep the previous build warm for a quick rollback, and write down what changed so that the next person on call can follow it without asking.`,
    `- check the dashboards for region ${n % 7}\n- compare \`p95\` with the last week\n  - hold at 5% for thirty minutes\n  - then widen to 25%\n- keep the old build warm`,
    `| region | share | p95 | errors |\n|---|---|---|---|\n| eu | ${(n * 7) % 60}% | ${120 + n} ms | 0.${n % 9}% |\n| us | ${(n * 3) % 40}% | ${140 + n} ms | 0.${(n + 3) % 9}% |\n| ap | ${(n * 5) % 30}% | ${160 + n} ms | 0.${(n + 5) % 9}% |`,
    i % 2
      ? `\`\`\`python\ndef rollout_${n}(regions, share=0.05):\n    """Widen the rollout one region at a time."""\n    for region in regions:\n        if region.p95 > ${200 + n}:\n            return rollback(region)\n        region.share = min(1.0, region.share + share)\n    return regions\n\`\`\``
      : `\`\`\`ts\nexport function canary${n}(share: number): Plan {\n  // hold the canary before widening it\n  return { share, holdMinutes: 30, budget: ${n} };\n}\n\`\`\``,
    `1. Announce the rollout in the channel.\n2. Start with the canary and wait.\n3. Widen it when the numbers hold.`,
  ].join('\n\n');
}

/** A Markdown answer of about TOKENS tokens: paragraphs, lists, code fences and tables. */
export function answerText() {
  const parts = [];
  let length = 0;
  for (let i = 0; length < TOKENS * CHARS_PER_TOKEN; i += 1) {
    const text = section(i);
    parts.push(text);
    length += text.length + 2;
  }
  return parts.join('\n\n').slice(0, TOKENS * CHARS_PER_TOKEN);
}

/**
 * The page side: LiveAnswer fed through the page's store of live answers,
 * and the finished answer drawn by MarkdownRenderer, each in a scrolling list
 * like the chat view's. One script and its stylesheet.
 */
export async function streamRenderBundle(outdir) {
  const pageStyles = {
    name: 'page-styles',
    setup(b) {
      b.onResolve({ filter: /bootstrap\/styles\.css$/ }, () => ({ path: 'page-styles', namespace: 'page-styles' }));
      b.onLoad({ filter: /.*/, namespace: 'page-styles' }, () => ({ contents: '', loader: 'css' }));
    },
  };
  const outputs = await bundleWebModule(
    `
    import { flushSync } from 'react-dom';
    import { createRoot } from 'react-dom/client';
    import { LiveAnswer } from './conversation/view/LiveAnswer';
    import { ANSWER_SLOT, liveAnswers, redrawDelay } from './conversation/sending/liveAnswers';
    import { MarkdownRenderer } from './render/MarkdownRenderer';
    import { answerBodyModule, highlighterModule } from './render/modules';
    import { loadModules } from './render/onDemand';

    const frame = () => new Promise((ok) => requestAnimationFrame(() => ok()));
    const channel = new MessageChannel();
    const nextTask = () => new Promise((ok) => { channel.port1.onmessage = () => ok(); channel.port2.postMessage(0); });
    const afterFrame = () => new Promise((ok) => requestAnimationFrame(() => setTimeout(ok, 0)));
    let root = null;
    let box = null;
    function mount(node) {
      root?.unmount();
      box?.remove();
      box = document.createElement('div');
      box.className = 'pelko-chat-messages';
      box.style.cssText = 'position:fixed;inset:0;z-index:2147483000;overflow-y:auto;background:#09090b;padding:0 1rem;max-width:48rem;margin:0 auto';
      document.body.append(box);
      root = createRoot(box);
      root.render(node);
    }
    // The list has drawn, and nothing in view still waits to be: no stand-in,
    // no placeholder. Blocks that arrived while out of view stay as written
    // until the user scrolls to them, as in the chat view.
    const inView = (element) => {
      const list = box.getBoundingClientRect();
      const r = element.getBoundingClientRect();
      return r.bottom > list.top && r.top < list.bottom;
    };
    const settled = () =>
      box.textContent.length > 0 &&
      ![...box.querySelectorAll('.pelko-answer-stand-in')].some(inView) &&
      !/Rendering\\.\\.\\./.test(box.textContent);
    async function settle() {
      const deadline = performance.now() + 60000;
      while (!settled()) {
        if (performance.now() > deadline) throw new Error('the answer never finished drawing');
        await frame();
      }
      await afterFrame();
      await afterFrame();
    }
    const t = (phrase) => phrase;
    window.pelkoStreamBench = {
      // The renderer's modules loaded and used once, as in a page that has drawn an answer.
      async warm(sample) {
        await loadModules([answerBodyModule, highlighterModule]);
        mount(<MarkdownRenderer content={sample} language="en" />);
        await settle();
        root.unmount();
        box.remove();
        root = null;
      },
      // The finished answer drawn once.
      async whole(text) {
        const start = performance.now();
        mount(<MarkdownRenderer content={text} language="en" />);
        await settle();
        return { wallMs: performance.now() - start, drawn: box.textContent.length };
      },
      // The answer written a frame's worth at a time, one task a frame: each
      // step hands the store the text so far and runs the flush it scheduled
      // for the next frame at once (React commits synchronously, and the list
      // following the end lays out), timed; then yields, so that the page's
      // own frames, observers and deferred work run between steps.
      async stream(text, charsPerFrame) {
        const chatId = 'bench';
        mount(<LiveAnswer chatId={chatId} readingFiles={false} language="en" t={t} />);
        await afterFrame();
        const start = performance.now();
        let longestStep = 0;
        let longestAt = 0;
        let stepsMs = 0;
        const steps = [];
        let frames = 0;
        let lastRedraw = -Infinity;
        for (let end = 0; end < text.length; frames += 1) {
          end = Math.min(text.length, Math.round((frames + 1) * charsPerFrame));
          const stepStart = performance.now();
          liveAnswers.write(chatId, ANSWER_SLOT, text.slice(0, end));
          // The store waits redrawDelay(length) before a redraw's frame: on the
          // stream's own clock (a step is a frame), only the frames it would
          // redraw in do the work.
          const now = (frames * 1000) / ${FRAME_HZ};
          if (end === text.length || now - lastRedraw >= redrawDelay(end)) {
            flushSync(() => liveAnswers.flush());
            lastRedraw = now;
          }
          void box.scrollHeight;
          const took = performance.now() - stepStart;
          stepsMs += took;
          steps.push(took);
          if (took > longestStep) {
            longestStep = took;
            longestAt = end;
          }
          await nextTask();
        }
        await settle();
        const wallMs = performance.now() - start;
        const drawn = box.querySelector('.pelko-live-answer')?.textContent.length ?? 0;
        liveAnswers.takeAll(chatId);
        // The median step in each fifth of the answer: how a frame's work grows with the text.
        const fifths = [0, 1, 2, 3, 4].map((i) => {
          const part = steps.slice((i * steps.length) / 5, ((i + 1) * steps.length) / 5).sort((a, b) => a - b);
          return part[Math.floor(part.length / 2)];
        });
        return { wallMs, frames, longestStep, longestAt, stepsMs, fifths, drawn };
      },
    };`,
    {
      syntax: 'tsx',
      jsx: 'automatic',
      minify: true,
      define: { 'process.env.NODE_ENV': '"production"' },
      loader: { '.woff2': 'dataurl', '.woff': 'dataurl', '.ttf': 'dataurl' },
      plugins: [pageStyles],
      outdir: join(outdir, 'stream-render-bench'),
    },
  );
  const text = (ext) => outputs.find((file) => file.path.endsWith(ext))?.text ?? '';
  return { script: text('.js'), css: text('.css') };
}

/** The first sections of the answer: warms the renderer on every kind of block. */
export const warmSample = () => answerText().slice(0, 3000);
