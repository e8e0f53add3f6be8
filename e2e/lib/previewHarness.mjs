// A page that mounts the web client's own HTML preview block, for flows that
// check what a preview may and may not do inside a real browser.
import { build } from 'esbuild';
import { bundleWebModule } from './clientBundle.mjs';
import { copyFile, mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const webDir = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'web');

export const HARNESS_SCRIPT = '/e2e-preview-harness.js';

/** Twenty tasks of 100 ms each: two seconds of looping, none of them too long. It logs "all runs done". */
export const STEADY_LOOPS_PREVIEW =
  '<p>steady</p><script>var runs = 0; var timer = setInterval(function () { var until = performance.now() + 100; while (performance.now() < until) {} if (++runs === 20) { clearInterval(timer); console.log("all runs done"); } }, 120);</script>';

/**
 * Ordinary handlers and inline scripts beside a handler with an endless loop.
 * Both buttons sit at fixed places of the frame: "spin" at its top-left
 * corner (0-240, 0-60), "add" below it (0-240, 80-120), which counts clicks
 * in #count and logs "added " with the count.
 */
export const LOOPING_HANDLER_PREVIEW = `<p id="count" style="margin-top:140px">0</p>
<button id="spin" style="position:fixed;left:0;top:0;width:240px;height:60px" onclick="var n = 0; while (n >= 0) { n++; }">spin</button>
<button id="add" style="position:fixed;left:0;top:80px;width:240px;height:40px" onclick="var c = document.getElementById('count'); c.textContent = String(Number(c.textContent) + 1); console.log('added ' + c.textContent);">add</button>
<script>for (var i = 0; i < 3; i++) document.getElementById('add').dataset.ready = String(i); console.log('inline script ran');</script>`;

/**
 * A preview that makes code while it runs, each piece an endless loop: a
 * script element, markup with a handler and a script, eval, a function from
 * text and a timer given text. None may run; the preview goes on.
 */
export const RUNTIME_CODE_PREVIEW = `<p id="text">made at run time</p>
<script>
var spin = 'var n = 0; while (n >= 0) n++;';
var made = document.createElement('script');
made.textContent = spin;
document.body.append(made);
document.body.insertAdjacentHTML('beforeend', '<img id="pixel" src="data:image/gif;base64,R0lGODlhAQABAAAAACw=" onerror="' + spin + '">');
document.getElementById('text').innerHTML += '<script>' + spin + '<\\/script>';
document.write('<script>' + spin + '<\\/script>');
try { eval(spin); } catch (error) { console.log('eval: refused'); }
try { new Function(spin)(); } catch (error) { console.log('new Function: refused'); }
setTimeout(spin, 10);
setTimeout(function () { console.log('still running'); }, 600);
</script>`;

/** What the runtime-code preview's log shows: its own notes and the page's calm refusals. */
export const RUNTIME_CODE_LOG = [
  'eval: refused',
  'new Function: refused',
  '[warn] A script added while the preview runs does not run inside HTML Preview',
  '[warn] Code made from text (eval, new Function, a timer given a string) does not run inside HTML Preview',
];

/**
 * The harness as one script. With `fakeHost` it also plants stand-ins for the
 * host's script interface that record any call; inside the real host the real
 * interface stays.
 */
export async function harnessScript({ fakeHost = true } = {}) {
  const [script] = await bundleWebModule(
    `
        import { createElement } from 'react';
        import { createRoot } from 'react-dom/client';
        import { HtmlPreviewBlock } from './render/preview/HtmlPreviewBlock';
        import { viewState } from './render/preview/previewViewState';
        const roots = new Map();
        // Its own box above everything else of the page, unless the page brings one.
        const harnessRoot = () => {
          let box = document.getElementById('preview-harness');
          if (!box) {
            box = document.createElement('div');
            box.id = 'preview-harness';
            box.style.cssText = 'position:fixed;left:0;top:0;width:900px;max-height:100vh;overflow:auto;z-index:2147483000;background:#111';
            document.body.append(box);
          }
          return box;
        };
        window.__previewHarness = {
          // props.mode "code" draws the block as its source from the start, as the page keeps a block switched to Code.
          mount(sourceId, code, { mode, ...props } = {}) {
            if (mode) viewState.setMode(sourceId, mode);
            const holder = document.createElement('div');
            holder.id = 'holder-' + sourceId;
            harnessRoot().append(holder);
            const root = createRoot(holder);
            root.render(createElement(HtmlPreviewBlock, { code, sourceId, ...props }));
            roots.set(sourceId, { root, holder });
          },
          unmount(sourceId) {
            const found = roots.get(sourceId);
            if (!found) return;
            found.root.unmount();
            found.holder.remove();
            roots.delete(sourceId);
          },
          unmountAll() {
            for (const { root, holder } of roots.values()) {
              root.unmount();
              holder.remove();
            }
            roots.clear();
          },
        };
        if (${JSON.stringify(fakeHost)}) {
          // What a preview must never reach: the host's script interface.
          window.__hostCalls = [];
          window.__PELKO__ = { invoke: (...args) => window.__hostCalls.push(['__PELKO__', ...args]) };
          window.webkit = { messageHandlers: { pelko: { postMessage: (m) => window.__hostCalls.push(['webkit', m]) } } };
        }
        // A clock the page keeps while previews run: it stalls if a preview blocks the page.
        window.__pageTicks = 0;
        setInterval(() => window.__pageTicks++, 100);
    `,
    {
      syntax: 'tsx',
      jsx: 'automatic',
      // Minified as in the real build: the frame's guard is the function's own source text.
      minify: true,
      define: { 'process.env.NODE_ENV': '"production"' },
    },
  );
  return script.text;
}

/** The policy the host serves the preview frame document with, as the web client declares it. */
export async function previewFramePolicy() {
  const result = await build({
    entryPoints: [join(webDir, 'render', 'preview', 'previewFrameDocument.ts')],
    bundle: true,
    format: 'esm',
    write: false,
    logLevel: 'silent',
  });
  const module = await import(`data:text/javascript,${encodeURIComponent(result.outputFiles[0].text)}`);
  return { policy: module.PREVIEW_FRAME_POLICY, path: `/${module.PREVIEW_FRAME_PATH}` };
}

/** A folder with the harness page and the preview frame document, and the harness script. */
export async function previewHarness() {
  const dir = await mkdtemp(join(tmpdir(), 'pelko-preview-'));
  await copyFile(join(webDir, 'public', 'html-preview-frame.html'), join(dir, 'html-preview-frame.html'));
  await writeFile(
    join(dir, 'index.html'),
    `<!doctype html><html><head><meta charset="utf-8"><title>preview harness</title></head>
<body style="margin:0;background:#111"><div id="preview-harness" style="width:900px"></div><script src="${HARNESS_SCRIPT}"></script></body></html>`,
  );
  return {
    dir,
    script: await harnessScript(),
    remove: () => rm(dir, { recursive: true, force: true }),
  };
}
