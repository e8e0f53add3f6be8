// The client against real HTTP on loopback: the account service when the test
// run provides one, and a tiny local server for answers it cannot give yet.
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { resolveApiBase } from './apiBase';
import { getPublicJson, requestJson, setTransport } from './apiClient';
import { isAuthError, PelkoApiError } from './apiError';
import { SIGN_IN_STORAGE_KEY } from './sessionRecord';

const SERVICE_URL = process.env.PELKO_ACCOUNT_SERVICE_URL?.trim() ?? '';

let storage: Map<string, string>;

beforeEach(() => {
  setTransport((input, init) => fetch(input, init));
  storage = new Map([[SIGN_IN_STORAGE_KEY, '{"user":{"id":1,"displayName":"Ada"}}']]);
  vi.stubGlobal('localStorage', {
    getItem: (k: string) => storage.get(k) ?? null,
    setItem: (k: string, v: string) => storage.set(k, v),
    removeItem: (k: string) => storage.delete(k),
  });
});

afterEach(() => vi.unstubAllGlobals());

if (!SERVICE_URL) {
  console.warn('[account service tests] skipped: PELKO_ACCOUNT_SERVICE_URL is not set (scripts/test.sh sets it)');
}

describe.skipIf(!SERVICE_URL)('account service (PELKO_ACCOUNT_SERVICE_URL)', () => {
  const api = () => resolveApiBase(SERVICE_URL.replace(/\/+$/, '') + '/api/', 'http://unused.invalid');

  it('reads the health record as a JSON object', async () => {
    const health = await requestJson(`${api()}/health`);
    expect(health).not.toBeNull();
    expect(typeof health).toBe('object');
    expect(Array.isArray(health)).toBe(false);
  });

  it('answers no content for a guest status read', async () => {
    await expect(requestJson(`${api()}/auth`)).resolves.toBeNull();
  });

  it('refuses a guest on product routes with the error form, dropping the stored record', async () => {
    const address = `${api()}/pelko-api/agents`;
    const kept = await requestJson(address, {}, { clearAuthOn401: false }).catch((e: unknown) => e);
    expect(storage.has(SIGN_IN_STORAGE_KEY)).toBe(true);
    const error = await requestJson(address).catch((e: unknown) => e);
    expect(storage.has(SIGN_IN_STORAGE_KEY)).toBe(false);
    for (const failure of [kept, error]) {
      expect(failure).toBeInstanceOf(PelkoApiError);
      const apiError = failure as PelkoApiError;
      expect(apiError.status).toBe(401);
      expect(apiError.path).toBe(address);
      expect(apiError.message.startsWith('HTTP 401: ')).toBe(true);
      expect(apiError.data).toMatchObject({
        error: { code: expect.any(String), type: expect.any(String), message: expect.any(String) },
      });
      expect(isAuthError(apiError)).toBe(true);
    }
  });

  it('reads the same refusal through the public read as a plain error', async () => {
    const error = await getPublicJson(`${api()}/pelko-api/agents`).catch((e: unknown) => e);
    expect(error).not.toBeInstanceOf(PelkoApiError);
    expect((error as Error).message).toMatch(/^HTTP 401: /);
    expect(storage.has(SIGN_IN_STORAGE_KEY)).toBe(true);
  });
});

describe('local HTTP answers', () => {
  let server: Server;
  let origin = '';
  const routes = new Map<string, (res: import('node:http').ServerResponse) => void>([
    ['/empty', (res) => res.writeHead(200, { 'content-type': 'application/json' }).end()],
    [
      '/routed',
      (res) =>
        res
          .writeHead(200, {
            'content-type': 'application/json',
            'x-pelko-selected-agent-id': '17',
            'x-pelko-selected-organization-id': '3',
            'x-pelko-selected-provider': 'offline',
            'x-pelko-selected-agent-name': 'Support+Desk%20%E2%9C%93',
          })
          .end('[{"id":1}]'),
    ],
    [
      '/proxy-page',
      (res) =>
        res
          .writeHead(502, { 'content-type': 'text/html; charset=utf-8' })
          .end(`<html><body><h1>502 Bad Gateway</h1>${'<p>nginx</p>'.repeat(30)}</body></html>`),
    ],
  ]);

  beforeAll(async () => {
    server = createServer((req, res) => {
      const route = routes.get(req.url ?? '');
      if (route) route(res);
      else res.writeHead(404).end();
    });
    await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
    origin = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  });

  afterAll(() => new Promise<void>((resolve) => server.close(() => resolve())));

  it('returns null for an empty 200', async () => {
    await expect(requestJson(`${origin}/empty`)).resolves.toBeNull();
  });

  it('adds the routing fields to an array answer', async () => {
    const answer = (await requestJson<Record<string, unknown>>(`${origin}/routed`))!;
    expect(Array.isArray(answer)).toBe(true);
    expect(answer).toMatchObject({
      0: { id: 1 },
      selectedAgentId: 17,
      selectedOrganizationId: 3,
      selectedProvider: 'offline',
      selectedAgentName: 'Support Desk ✓',
    });
  });

  it('turns a proxy error page into a cut HTML summary', async () => {
    const address = `${origin}/proxy-page`;
    const error = (await requestJson(address).catch((e: unknown) => e)) as PelkoApiError;
    expect(error).toBeInstanceOf(PelkoApiError);
    expect(error.status).toBe(502);
    expect(error.message.startsWith(`HTTP 502: Unexpected HTML response from ${address}. <html><body>`)).toBe(true);
    expect(error.message.length).toBe('HTTP 502: '.length + 180);
  });
});
