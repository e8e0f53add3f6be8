// Runs the end-to-end flows with node's test runner: a readable summary on
// stdout ("ℹ pass N", "ℹ fail N") and, with --junit <file>, a JUnit report.
import { spawnSync } from 'node:child_process';
import { readdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const args = process.argv.slice(2);
const reporters = ['--test-reporter=spec', '--test-reporter-destination=stdout'];
const junitAt = args.indexOf('--junit');
if (junitAt !== -1) {
  const file = args[junitAt + 1];
  if (!file) {
    console.error('usage: npm test -- [--junit <report.xml>]');
    process.exit(2);
  }
  reporters.push('--test-reporter=junit', `--test-reporter-destination=${file}`);
}
const files = readdirSync(join(here, 'tests'))
  .filter((name) => name.endsWith('.test.mjs'))
  .map((name) => join(here, 'tests', name));
const result = spawnSync(process.execPath, ['--test', '--test-concurrency=1', ...reporters, ...files], {
  stdio: 'inherit',
  cwd: here,
});
process.exit(result.status ?? 1);
