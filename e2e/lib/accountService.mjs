// The account service the test command started: its admin command line, its
// second-factor code sink, and the users' sign-up through its own API.
import { spawnSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { dirname, isAbsolute, join } from 'node:path';

export const serviceUrl = (process.env.PELKO_ACCOUNT_SERVICE_URL || '').trim().replace(/\/+$/, '');
const binary = process.env.PELKO_ACCOUNT_SERVICE_BIN || '';
const configFile = process.env.PELKO_ACCOUNT_SERVICE_CONFIG || '';

/** Why the tests that administer the service cannot run here, or '' when they can. */
export const adminUnavailable = !serviceUrl
  ? 'PELKO_ACCOUNT_SERVICE_URL is not set'
  : !binary || !configFile
    ? 'PELKO_ACCOUNT_SERVICE_BIN or PELKO_ACCOUNT_SERVICE_CONFIG is not set'
    : '';

/** Runs an admin command against the service's data; answers its standard output. */
export function admin(args, input = '') {
  const result = spawnSync(binary, ['admin', ...args, '--config', configFile], { input, encoding: 'utf8' });
  if (result.status !== 0) throw new Error(`admin ${args[0]} failed: ${result.stderr || result.stdout}`);
  return result.stdout;
}

/** The id of the project `email` owns (from the tab-separated listing). */
export function projectOf(email) {
  const row = admin(['list-projects'])
    .split('\n')
    .map((line) => line.split('\t'))
    .find((cells) => cells[2] === email);
  if (!row) throw new Error(`${email} owns no project`);
  return row[0];
}

/** The folder where the test instance of the account service keeps its data. */
export function serviceDataDir() {
  const dir = JSON.parse(readFileSync(configFile, 'utf8')).data_dir;
  return isAbsolute(dir) ? dir : join(dirname(configFile), dir);
}

/** The newest second-factor code the sink holds for `email`, or null. */
export function latestCode(email) {
  const sink = join(serviceDataDir(), 'second-factor-codes.txt');
  if (!existsSync(sink)) return null;
  const codes = readFileSync(sink, 'utf8')
    .split('\n')
    .map((line) => line.split(' '))
    .filter(([address]) => address === email);
  return codes.length ? codes[codes.length - 1][1] : null;
}

/** A unique address for one test run. */
export const freshEmail = (tag) =>
  `${tag}-${Date.now().toString(36)}-${Math.random().toString(36).slice(2, 8)}@example.com`;
