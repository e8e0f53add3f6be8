// First-load size of the web client against its budget, and proof that the
// heavy on-demand libraries stay out of the first load.
// usage: node bench/web_bundle_size.mjs [web dist dir]   (builds web/ when no dist exists)
// Prints one line per figure and always exits 0: it reports, it does not judge.
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { basename, dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { gzipSync } from 'node:zlib';

const BUDGET_BYTES = 170 * 1024;
const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const webDir = join(root, 'web');
const distDir = resolve(process.argv[2] || process.env.PELKO_WEB_DIST || join(webDir, 'dist'));

// Texts found only in each library's own code (never in a chunk's file name).
const SIGNATURES = {
  KaTeX: [/KaTeX parse error/, /katex-mathml/],
  ECharts: [/_echarts_instance_/, /echarts\/lib/i],
  'highlight.js': [/Language definition for/, /highlightAuto/],
  html2pdf: [/html2canvas/, /jsPDF/],
  pptxgenjs: [/PptxGenJS/, /ppt\/presentation\.xml/],
};

const kb = (bytes) => `${(bytes / 1024).toFixed(1)} KB`;

function main() {
  if (!existsSync(join(distDir, 'index.html'))) {
    if (distDir !== resolve(join(webDir, 'dist'))) {
      console.log(`web bundle size: no build at ${distDir}`);
      return;
    }
    console.log('web bundle size: building web/ first');
    execFileSync('npm', ['run', '--silent', 'build'], { cwd: webDir, stdio: 'ignore' });
  }
  const html = readFileSync(join(distDir, 'index.html'), 'utf8');
  const refs = [...html.matchAll(/<(?:script|link)\b[^>]*?(?:src|href)="([^"]+\.(?:js|css))"/g)].map((m) => m[1]);
  const entry = refs.find((ref) => /\/index-[^/]+\.js$/.test(ref));
  const stylesheet = refs.find((ref) => /\/style-[^/]+\.css$/.test(ref));
  const appModule = (entry && findDynamicChunk(readAsset(entry), 'DesktopApp')) || null;

  // The first load: the shell document, the start-up and application modules,
  // the stylesheet, every module preloaded by the document, and their static imports.
  const files = new Set(['index.html']);
  const queue = [...refs, ...(appModule ? [appModule] : [])].map(normalize);
  while (queue.length) {
    const file = queue.shift();
    if (files.has(file) || !existsSync(join(distDir, file))) continue;
    files.add(file);
    if (file.endsWith('.js')) {
      for (const imported of staticImports(readFileSync(join(distDir, file), 'utf8'))) {
        queue.push(normalize(join(dirname(file), imported)));
      }
    }
  }

  let total = 0;
  for (const file of files) {
    const size = gzipSync(readFileSync(join(distDir, file)), { level: 9 }).length;
    total += size;
    console.log(`first load file ${file}: ${kb(size)} gzip`);
  }
  console.log(`start-up module: ${entry ? normalize(entry) : 'not found'}`);
  console.log(`application module: ${appModule ?? 'not found'}`);
  console.log(`stylesheet: ${stylesheet ? normalize(stylesheet) : 'not found'}`);
  console.log(`first load total: ${kb(total)} gzip in ${files.size} files`);
  console.log(`first load budget: ${kb(BUDGET_BYTES)}`);
  console.log(`first load / budget ratio: ${(total / BUDGET_BYTES).toFixed(3)}`);

  const code = [...files]
    .filter((file) => file.endsWith('.js') || file.endsWith('.html'))
    .map((file) => stripAssetNames(readFileSync(join(distDir, file), 'utf8')))
    .join('\n');
  for (const [library, patterns] of Object.entries(SIGNATURES)) {
    const hit = patterns.find((pattern) => pattern.test(code));
    console.log(`${library} in first load: ${hit ? `YES (matched ${hit})` : 'no'}`);
  }
}

function normalize(ref) {
  return ref.replace(/^\.\//, '').replace(/^\//, '');
}

function readAsset(ref) {
  return readFileSync(join(distDir, normalize(ref)), 'utf8');
}

function staticImports(code) {
  const found = new Set();
  for (const m of code.matchAll(/(?:^|[;\s}])import\s*(?:[\w$*{}\s,]+from\s*)?["']([^"']+\.js)["']/g)) found.add(m[1]);
  for (const m of code.matchAll(/export\s*(?:\*|\{[^}]*\})\s*from\s*["']([^"']+\.js)["']/g)) found.add(m[1]);
  return found;
}

function findDynamicChunk(code, name) {
  const m = code.match(new RegExp(`["'](?:\\./|assets/)?(${name}-[\\w-]+\\.js)["']`));
  return m ? `assets/${basename(m[1])}` : null;
}

// Chunk file names ("assets/html2pdf-x.js") name a library without containing it.
function stripAssetNames(code) {
  return code.replace(/["'`][^"'`\s]*?[\w.-]+-[\w-]{6,}\.(?:js|css)["'`]/g, '""');
}

try {
  main();
} catch (error) {
  console.log(`web bundle size: failed: ${error.message}`);
}
