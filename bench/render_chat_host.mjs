// Answer rendering benchmark inside the real host: the chat of
// render_chat.mjs drawn by the real renderer in the host's webview, against
// the same chat as plain text in the same webview. Prints the time from
// mounting the chat to the last visible row painted and the longest
// main-thread stall while scrolling to the top (WebKit reports no long tasks:
// a short timer's longest gap stands in), each as a ratio to plain text.
// usage (needs a display): xvfb-run -a node bench/render_chat_host.mjs [build dir]
// It reports, it does not judge: exits 0 after printing.
import { existsSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { bundleWebModule } from '../e2e/lib/clientBundle.mjs';
import { median } from './lib.mjs';
import { LAST_VISIBLE_ROW_PAINTED, MESSAGES, RUNS, SCROLL_TO_TOP, chat, printRatios } from './renderChatPage.mjs';
import { startDrivenHost } from './webdriver.mjs';

const buildDir = resolve(process.argv[2] ?? 'build/test');
const pelko = join(buildDir, 'pelko_desktop', 'pelko');

// The demo chat view as one script and its stylesheet (KaTeX and highlighting,
// fonts inline). The page's own styles are already there.
async function demoBundle() {
  const pageStyles = {
    name: 'page-styles',
    setup(b) {
      b.onResolve({ filter: /bootstrap\/styles\.css$/ }, () => ({ path: 'page-styles', namespace: 'page-styles' }));
      b.onLoad({ filter: /.*/, namespace: 'page-styles' }, () => ({ contents: '', loader: 'css' }));
    },
  };
  const outputs = await bundleWebModule(
    `
    import { mountDemoChat } from './render/demo/chatDemo';
    window.pelkoMountDemoChat = (chat) => {
      const box = document.createElement('div');
      box.style.cssText = 'position:fixed;inset:0;z-index:2147483000;background:#09090b';
      document.body.append(box);
      window.pelkoLongTasks = [];
      window.pelkoDemoMountedAt = performance.now();
      mountDemoChat(box, chat);
    };`,
    {
      syntax: 'tsx',
      jsx: 'automatic',
      minify: true,
      define: { 'process.env.NODE_ENV': '"production"' },
      // KaTeX's fonts inline: the page allows fonts from data: addresses.
      loader: { '.woff2': 'dataurl', '.woff': 'dataurl', '.ttf': 'dataurl' },
      plugins: [pageStyles],
      outdir: join(buildDir, 'render-bench'),
    },
  );
  const text = (ext) => outputs.find((file) => file.path.endsWith(ext))?.text ?? '';
  const css = `${text('.css')}\n#pelko-demo-list{height:100vh;overflow-y:auto;max-width:48rem;margin:0 auto;padding:0 1rem;font-size:14px;color:#d4d4d8}`;
  return { script: text('.js'), css };
}

async function measure(bundle, mode) {
  const host = await startDrivenHost(pelko);
  try {
    // A shown window, as while reading a chat: a hidden page's frames may be held back.
    await host.summon();
    await host.execute(`const style = document.createElement('style'); style.textContent = ${JSON.stringify(bundle.css)}; document.head.append(style);`);
    await host.execute(bundle.script);
    await host.execute(`window.pelkoMountDemoChat(${JSON.stringify(chat(mode))});`);
    const paintedMs = await host.run(`return (await ${LAST_VISIBLE_ROW_PAINTED}) - window.pelkoDemoMountedAt;`);
    const { longestStall, longestFrame, scrollMs } = await host.run(`return await ${SCROLL_TO_TOP};`);
    return { paintedMs, longestStall, longestFrame, scrollMs };
  } finally {
    await host.stop();
  }
}

async function main() {
  if (!process.env.DISPLAY) return console.log('render chat in the host: no DISPLAY; run it as xvfb-run -a node bench/render_chat_host.mjs');
  if (!existsSync(pelko)) return console.log(`render chat in the host: ${pelko} is missing; build the pelko target`);
  try {
    const bundle = await demoBundle();
    const runs = { plain: [], rendered: [] };
    for (let run = 0; run < RUNS; run += 1) {
      for (const mode of ['plain', 'rendered']) runs[mode].push(await measure(bundle, mode));
    }
    console.log(`chat in the real host: ${MESSAGES} messages (answers with maths, code and tables), median of ${RUNS} runs, fresh host each`);
    printRatios(runs, median, [
      ['paintedMs', 'mount to last visible row painted (target <= 1000 ms)'],
      ['longestStall', 'longest main-thread stall scrolling to the top (target <= 100 ms)'],
      ['longestFrame', 'longest frame scrolling to the top'],
      ['scrollMs', 'scrolling to the top'],
    ]);
  } catch (error) {
    console.log(`render chat in the host: failed: ${error.message}`);
  }
}

await main();
