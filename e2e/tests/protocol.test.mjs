// One table of page calls that must fail, run against the real host (through
// WebKitWebDriver) and against the stand-in host the Chromium flows use: both
// must answer with the same failure, kind and text, or the stand-in lets the
// flows pass where the host would not.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { launchChromium } from '../lib/browser.mjs';
import { createHttpBridge, installStandIn } from '../lib/hostStandIn.mjs';
import { loadProtocol, protocolText } from '../lib/protocol.mjs';
import { serveDirectory } from '../lib/staticServer.mjs';
import { hostUnavailable, makeHome, startHost } from '../lib/webkitHost.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const distDir = resolve(process.env.PELKO_WEB_DIST || join(here, '..', '..', 'web', 'dist'));
const serviceUrl = (process.env.PELKO_ACCOUNT_SERVICE_URL || '').trim().replace(/\/+$/, '');
// The host's bridge scope holds the service's origin and its development
// origin; the test build keeps the latter (the next port) free, so nothing
// listens there.
const closedOrigin = (() => {
  if (process.env.PELKO_ACCOUNT_SERVICE_DEV_URL) return new URL(process.env.PELKO_ACCOUNT_SERVICE_DEV_URL).origin;
  if (!serviceUrl) return '';
  const url = new URL(serviceUrl);
  url.port = String(Number(url.port) + 1);
  return url.origin;
})();

/** Each case runs in the page: the rejection it ends with, as {kind, message}. */
const CASES = [
  {
    name: 'a command outside the permission set',
    expected: (m) => ({ kind: 'not_allowed', message: protocolText(m.notAllowed, 'plugin:window|request_user_attention') }),
    calls: [['plugin:window|request_user_attention', { label: 'main', value: { type: 'Critical' } }]],
  },
  {
    name: 'a host command without its argument',
    expected: () => ({
      kind: 'bad_arguments',
      message: 'invalid args `shortcut` for command `set_desktop_shortcut`: missing required key',
    }),
    calls: [['set_desktop_shortcut', {}]],
  },
  {
    name: 'an address outside the bridge scope',
    expected: (m) => ({ kind: 'scope', message: protocolText(m.outOfScope, 'http://127.0.0.1:9/outside') }),
    calls: [['plugin:http|fetch', { clientConfig: request('http://127.0.0.1:9/outside') }]],
  },
  {
    name: 'a refused connection',
    expected: (m) => ({ kind: 'connect', message: m.connectRefused }),
    calls: [
      ['plugin:http|fetch', { clientConfig: request(`${closedOrigin}/api/health`) }],
      ['plugin:http|fetch_send', { rid: '$0' }],
    ],
  },
  {
    name: 'a request cancelled before it was sent',
    expected: (m) => ({ kind: 'cancelled', message: m.cancelled }),
    calls: [
      ['plugin:http|fetch', { clientConfig: request(`${closedOrigin}/api/health`) }],
      ['plugin:http|fetch_cancel', { rid: '$0' }],
      ['plugin:http|fetch_send', { rid: '$0' }],
    ],
  },
];

const AsyncFunction = (async () => {}).constructor;

function request(url) {
  return { method: 'GET', url, headers: [], data: null };
}

// Runs one case's calls in the page; "$N" stands for the answer of call N.
const RUN_CASE = `
  const answers = [];
  for (const [cmd, args] of arguments[0]) {
    const filled = JSON.parse(JSON.stringify(args), (_, v) =>
      typeof v === 'string' && /^\\$\\d+$/.test(v) ? answers[Number(v.slice(1))] : v);
    try {
      answers.push(await window.__PELKO__.invoke(cmd, filled));
    } catch (error) {
      return { kind: error?.kind ?? null, message: error?.message ?? String(error) };
    }
  }
  return { kind: null, message: 'every call succeeded' };`;

const skipped = !serviceUrl ? 'PELKO_ACCOUNT_SERVICE_URL is not set' : false;

describe('failures the page receives: the real host and the stand-in agree', { skip: skipped }, () => {
  let messages;
  before(async () => {
    messages = (await loadProtocol()).MESSAGES;
  });

  describe('stand-in host in Chromium', () => {
    let server;
    let browser;
    let page;

    before(async () => {
      assert.ok(existsSync(join(distDir, 'index.html')), `no web build at ${distDir}`);
      server = await serveDirectory(distDir);
      browser = await launchChromium();
      const http = createHttpBridge([new URL(serviceUrl).origin, closedOrigin], await loadProtocol());
      page = await browser.context.newPage();
      await installStandIn(page, http.handle);
      await page.goto(`${server.origin}/index.html`);
    });

    after(async () => {
      await browser?.close();
      await server?.close();
    });

    for (const { name, expected, calls } of CASES) {
      test(name, async () => {
        const answer = await page.evaluate(new AsyncFunction(RUN_CASE), calls);
        assert.deepEqual(answer, expected(messages));
      });
    }
  });

  describe('real host under WebKitWebDriver', { skip: hostUnavailable || false }, () => {
    let home;
    let host;

    before(async () => {
      home = makeHome();
      host = await startHost(home);
      await host.waitFor('return typeof window.__PELKO__?.invoke === "function";', 'the script interface');
    });

    after(async () => {
      await host?.quit();
      home?.remove();
    });

    for (const { name, expected, calls } of CASES) {
      test(name, async () => {
        assert.deepEqual(await host.run(RUN_CASE, calls), expected(messages));
      });
    }
  });
});
