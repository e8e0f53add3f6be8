// Shared by the streaming benchmarks: an account service of the test build on
// a free loopback port with a throw-away database, an account with an agent on
// a given OpenAI-compatible provider, and a fake provider that streams.
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createServer as createNetServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { sleep } from './lib.mjs';

async function freePort() {
  const server = createNetServer();
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  const { port } = server.address();
  await new Promise((ok) => server.close(ok));
  return port;
}

/** The service binary started on loopback; answers { url, admin(args), stop() }. */
export async function startService(binary) {
  const dir = mkdtempSync(join(tmpdir(), 'pelko-stream-bench-'));
  const port = await freePort();
  const config = join(dir, 'service.json');
  writeFileSync(config, JSON.stringify({
    host: '127.0.0.1', port, data_dir: join(dir, 'data'),
    sign_in_max_failures_per_address: 1000, sign_ups_per_address_per_hour: 1000,
  }));
  const child = spawn(binary, ['--config', config], { stdio: ['ignore', 'ignore', 'pipe'] });
  let log = '';
  child.stderr.on('data', (chunk) => (log += chunk));
  const url = `http://127.0.0.1:${port}`;
  for (let i = 0; ; i += 1) {
    if (child.exitCode !== null) throw new Error(`the account service ended at start: ${log.slice(-500)}`);
    if (await fetch(`${url}/api/health`).then((r) => r.ok, () => false)) break;
    if (i > 200) throw new Error('the account service did not answer /api/health within 10 s');
    await sleep(50);
  }
  const admin = (args) => {
    const result = spawnSync(binary, ['admin', ...args, '--config', config], { encoding: 'utf8' });
    if (result.status !== 0) throw new Error(`admin ${args[0]} failed: ${result.stderr || result.stdout}`);
    return result.stdout;
  };
  const stop = async () => {
    const exited = new Promise((ok) => (child.exitCode !== null ? ok() : child.once('exit', ok)));
    child.kill('SIGTERM');
    await exited;
    rmSync(dir, { recursive: true, force: true });
  };
  return { url, admin, stop };
}

/** A caller of the service's API that keeps its session cookie. */
function client(url) {
  const cookies = new Map();
  const call = async (method, path, body, extraHeaders = {}) => {
    const headers = { 'content-type': 'application/json', ...extraHeaders };
    if (cookies.size) headers.cookie = cookieHeader();
    const response = await fetch(`${url}/api${path}`, { method, headers, body: body === undefined ? undefined : JSON.stringify(body) });
    for (const line of response.headers.getSetCookie?.() ?? []) {
      const [pair] = line.split(';');
      const at = pair.indexOf('=');
      if (at > 0) cookies.set(pair.slice(0, at).trim(), pair.slice(at + 1).trim());
    }
    const answer = await response.json().catch(() => null);
    if (!response.ok) throw new Error(`${method} ${path}: ${response.status} ${JSON.stringify(answer)}`);
    return answer;
  };
  const cookieHeader = () => [...cookies].map(([k, v]) => `${k}=${v}`).join('; ');
  return { call, cookieHeader };
}

/**
 * A fresh account whose project has an agent on the provider at `baseUrl`.
 * Answers { cookie, completionsPath } for the completion route.
 */
export async function accountWithAgent(service, baseUrl) {
  const { call, cookieHeader } = client(service.url);
  const email = `bench-stream-${Date.now().toString(36)}@example.com`;
  const password = 'Bench-stream-42x';
  await call('POST', '/sign-up', { login: email, password, entry: 'bench', referer: '', userLanguage: 'en' });
  await call('POST', '/auth', undefined, { authorization: `Basic ${Buffer.from(`${email}:${password}`).toString('base64')}` });
  const project = service.admin(['list-projects']).split('\n').map((line) => line.split('\t')).find((cells) => cells[2] === email)?.[0];
  if (!project) throw new Error(`${email} owns no project`);
  service.admin(['create-provider', '--name', 'bench-stream', '--base-url', baseUrl, '--model', 'bench-model']);
  service.admin(['create-agent', '--project', project, '--name', 'Streamer', '--provider', 'bench-stream']);
  const projects = await call('GET', '/pelko-api/agents');
  const agent = projects.flatMap((p) => p.agents ?? []).find((a) => a.name === 'Streamer');
  if (!agent) throw new Error('the new agent is not listed');
  return { cookie: cookieHeader(), completionsPath: `/api/pelko-api/chat/completions?organizationId=${project}&agentId=${agent.id}` };
}

export const sseChunk = (content, finish = null) =>
  `data: ${JSON.stringify({ id: 'bench-1', object: 'chat.completion.chunk', choices: [{ index: 0, delta: content === null ? {} : { content }, finish_reason: finish }] })}\n\n`;

export const sseEnd = () => sseChunk(null, 'stop') + 'data: [DONE]\n\n';
