// The owner's agent routes through the real client against the account
// service, when the test run provides one: two fresh accounts, each with its
// starter project, and a transport that keeps each one's session cookie.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createAgentManagementApi, type AgentManagementApi } from './agentManagementApi';
import { describeAgentFailure } from './agentManagementFailures';
import { resolveApiBase } from './apiBase';
import { requestJson, setTransport, type Transport } from './apiClient';

const SERVICE_URL = process.env.PELKO_ACCOUNT_SERVICE_URL?.trim() ?? '';

beforeEach(() => {
  const storage = new Map<string, string>();
  vi.stubGlobal('localStorage', {
    getItem: (k: string) => storage.get(k) ?? null,
    setItem: (k: string, v: string) => storage.set(k, v),
    removeItem: (k: string) => storage.delete(k),
  });
});
afterEach(() => vi.unstubAllGlobals());

/** A transport with a cookie jar of its own, as the host's bridge keeps one. */
function cookieTransport(): Transport {
  const jar = new Map<string, string>();
  return async (input, init) => {
    const headers = new Headers(init?.headers);
    if (jar.size) headers.set('Cookie', [...jar].map(([k, v]) => `${k}=${v}`).join('; '));
    const response = await fetch(input, { ...init, headers });
    for (const line of response.headers.getSetCookie()) {
      const [pair] = line.split(';');
      const at = pair.indexOf('=');
      jar.set(pair.slice(0, at).trim(), pair.slice(at + 1).trim());
    }
    return response;
  };
}

const apiBase = () => resolveApiBase(SERVICE_URL.replace(/\/+$/, '') + '/api/', 'http://unused.invalid');

interface Account {
  api: AgentManagementApi;
  /** Runs `work` with this account's cookies. */
  as<T>(work: () => Promise<T>): Promise<T>;
}

async function signedUp(): Promise<Account> {
  const transport = cookieTransport();
  const as = async <T,>(work: () => Promise<T>) => {
    setTransport(transport);
    return work();
  };
  const email = `agents-${crypto.randomUUID()}@example.org`;
  const password = 'correct horse battery';
  await as(() => requestJson(`${apiBase()}/sign-up`, { method: 'POST', body: JSON.stringify({ login: email, password }) }));
  await as(() =>
    requestJson(`${apiBase()}/auth`, {
      method: 'POST',
      headers: { Authorization: `Basic ${Buffer.from(`${email}:${password}`).toString('base64')}` },
    }),
  );
  return { api: createAgentManagementApi(requestJson, `${apiBase()}/pelko-api`), as };
}

if (!SERVICE_URL) {
  console.warn('[account service tests] skipped: PELKO_ACCOUNT_SERVICE_URL is not set (scripts/test.sh sets it)');
}

describe.skipIf(!SERVICE_URL)('agent management on the account service (PELKO_ACCOUNT_SERVICE_URL)', () => {
  it('creates, changes and deletes an agent of the own project, offering providers by name only', async () => {
    const ada = await signedUp();
    const providers = await ada.as(() => ada.api.providers());
    const offline = providers.find((p) => p.name === 'offline');
    expect(offline).toMatchObject({ offline: true, defaultModel: 'offline' });
    for (const provider of providers) expect(Object.keys(provider).sort()).toEqual(['defaultModel', 'models', 'name', 'offline']);

    const [project] = await ada.as(() => ada.api.ownedProjects());
    const before = project.agents.length;
    await ada.as(() => ada.api.create(project.id, { name: 'Critic', prompt: 'Find flaws.', provider: 'offline', model: 'offline', isActive: true }));
    const created = (await ada.as(() => ada.api.ownedProjects()))[0].agents.find((a) => a.name === 'Critic');
    expect(created).toMatchObject({ prompt: 'Find flaws.', provider: 'offline', isActive: true });

    await ada.as(() => ada.api.change(project.id, created!.id, { name: 'Reviewer', isActive: false }));
    const changed = (await ada.as(() => ada.api.ownedProjects()))[0].agents.find((a) => a.id === created!.id);
    expect(changed).toMatchObject({ name: 'Reviewer', prompt: 'Find flaws.', isActive: false });

    await ada.as(() => ada.api.remove(project.id, created!.id));
    expect((await ada.as(() => ada.api.ownedProjects()))[0].agents).toHaveLength(before);
    const gone = await ada.as(() => ada.api.remove(project.id, created!.id)).catch((e: unknown) => e);
    expect(describeAgentFailure(gone, 'x', (t) => t)).toBe('This agent no longer exists. The list shows what is left.');
  });

  it('refuses another user with the owner sentence and leaves the agent as it was', async () => {
    const ada = await signedUp();
    const bob = await signedUp();
    const [project] = await ada.as(() => ada.api.ownedProjects());
    const agent = project.agents[0];
    const refusal = await bob.as(() => bob.api.change(project.id, agent.id, { name: 'Taken' })).catch((e: unknown) => e);
    expect(describeAgentFailure(refusal, 'x', (t) => t)).toBe('Only the project’s owner can manage its agents.');
    expect((await ada.as(() => ada.api.ownedProjects()))[0].agents[0]).toEqual(agent);
  });

  it('names the invalid field of a refused save', async () => {
    const ada = await signedUp();
    const [project] = await ada.as(() => ada.api.ownedProjects());
    const refused = await ada
      .as(() => ada.api.create(project.id, { name: 'A', prompt: '', provider: 'offline', model: 'no-such-model', isActive: true }))
      .catch((e: unknown) => e);
    expect(describeAgentFailure(refused, 'x', (t) => t)).toBe('Choose one of the models the chosen provider offers.');
  });
});
