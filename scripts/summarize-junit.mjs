// Sums JUnit XML reports into the one closing line "N passed, N failed".
// usage: node summarize-junit.mjs <report.xml>... ; a missing report counts
// as one failure of that suite.
import { existsSync, readFileSync } from 'node:fs';
import { basename } from 'node:path';

let passed = 0, failed = 0, skipped = 0;
for (const file of process.argv.slice(2)) {
  if (!existsSync(file)) {
    console.log(`${basename(file)}: no report (the suite did not run to the end)`);
    failed += 1;
    continue;
  }
  const xml = readFileSync(file, 'utf8');
  let p = 0, f = 0, s = 0;
  for (const m of xml.matchAll(/<testcase\b([^>]*?)(\/>|>([\s\S]*?)<\/testcase>)/g)) {
    const attrs = m[1], body = m[3] ?? '';
    if (/<(failure|error)\b/.test(body) || /status="fail"/.test(attrs)) f += 1;
    else if (/<skipped\b/.test(body) || /status="(notrun|disabled|skipped)"/.test(attrs)) s += 1;
    else p += 1;
  }
  console.log(`${basename(file)}: ${p} passed, ${f} failed, ${s} skipped`);
  passed += p; failed += f; skipped += s;
}
console.log(`${passed} passed, ${failed} failed, ${skipped} skipped`);
process.exit(failed > 0 ? 1 : 0);
