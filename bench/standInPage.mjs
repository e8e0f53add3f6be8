// The built page in Chromium with the host stand-in: the page's HTTP goes
// through the bridge the host would give it, and the user is already signed
// in (the bridge holds the session cookie, the page its sign-in record).
import { SCRIPT_POLICY } from '../e2e/lib/contentPolicy.mjs';
import { createHttpBridge, pageStandIn } from '../e2e/lib/hostStandIn.mjs';
import { protocolForPage } from '../e2e/lib/protocol.mjs';
import { serveDirectory } from '../e2e/lib/staticServer.mjs';

const SIGN_IN_KEY = 'pelko:auth:session:v1';

/** Serves the built page under the script policy the host gives it. */
export const servePage = (distDir) => serveDirectory(distDir, { documentHeaders: { 'content-security-policy': SCRIPT_POLICY } });

/** A bridge to the service at `serviceUrl`, signed in as `account`; answers { bridge, user }. */
export async function signedInBridge(serviceUrl, protocol, account) {
  const http = createHttpBridge([new URL(serviceUrl).origin], protocol);
  const bridge = (cmd, args) => http.handle(cmd, args);
  const value = async (cmd, args) => {
    const answer = await bridge(cmd, args);
    if (!answer.ok) throw new Error(`${cmd}: ${JSON.stringify(answer.error)}`);
    return answer.value;
  };
  // Sign in through the bridge, as the page would, so the bridge holds the session cookie.
  const rid = await value('plugin:http|fetch', {
    clientConfig: {
      url: `${serviceUrl}/api/auth`,
      method: 'POST',
      headers: [['authorization', `Basic ${Buffer.from(`${account.email}:${account.password}`).toString('base64')}`], ['content-length', '0']],
    },
  });
  const sent = await value('plugin:http|fetch_send', { rid });
  const bytes = [];
  for (;;) {
    const piece = await value('plugin:http|fetch_read_body', { rid: sent.rid });
    if (piece.at(-1) === 1) break;
    bytes.push(...piece.slice(0, -1));
  }
  return { bridge, user: JSON.parse(Buffer.from(bytes).toString('utf8')) };
}

/**
 * A new page of `browser` wired to `bridge` and signed in as `user`, not yet
 * navigated; `onCall(cmd, args)` hears every bridge call.
 */
export async function standInPage(browser, { bridge, user, onCall = () => {} }) {
  const page = await browser.context.newPage();
  await page.exposeBinding('__pelkoHostHttp', (_source, cmd, args) => {
    onCall(cmd, args);
    // Bodies cross as Base64, as the host's script interface hands them over.
    return bridge(cmd, args).then((answer) =>
      cmd === 'plugin:http|fetch_read_body' && answer.ok ? { ok: true, bytes: Buffer.from(answer.value).toString('base64') } : answer,
    );
  });
  await page.route(/^https:\/\/(telegram\.org|accounts\.google\.com)\//, (route) => route.abort());
  await page.addInitScript(() => {
    const call = window.__pelkoHostHttp;
    window.__pelkoHostHttp = async (cmd, args) => {
      const answer = await call(cmd, args);
      return typeof answer.bytes === 'string' ? { ok: true, value: Uint8Array.fromBase64 ? Uint8Array.fromBase64(answer.bytes) : Uint8Array.from(atob(answer.bytes), (c) => c.charCodeAt(0)) } : answer;
    };
  });
  await page.addInitScript(pageStandIn, { protocol: await protocolForPage(), autostartEnabled: true, shortcut: 'CommandOrControl+Shift+Space' });
  await page.addInitScript(([key, record]) => localStorage.setItem(key, record), [SIGN_IN_KEY, JSON.stringify({ user })]);
  return page;
}

/** The functions with the most self time in a CPU profile of the page. */
export function topSelfTime(profile, count = 15) {
  const byNode = new Map(profile.nodes.map((node) => [node.id, node]));
  const self = new Map();
  for (let i = 0; i < profile.samples.length; i += 1) {
    const node = byNode.get(profile.samples[i]);
    const { functionName, url, lineNumber } = node.callFrame;
    const key = `${functionName || '(anonymous)'} ${url.split('/').pop()}:${lineNumber + 1}`;
    self.set(key, (self.get(key) ?? 0) + (profile.timeDeltas[i] ?? 0) / 1000);
  }
  return [...self].sort((a, b) => b[1] - a[1]).slice(0, count);
}
