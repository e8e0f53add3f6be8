import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { getPublicJson, requestJson, setTransport, uploadForm } from './apiClient';
import { PelkoApiError } from './apiError';
import { SIGN_IN_STORAGE_KEY } from './sessionRecord';
import { createBridgedFetch } from '../bridge/bridgedFetch';
import { createFakeShell } from '../bridge/fakeShell.testing';

const URL_ = 'http://127.0.0.1:8787/api/pelko-api/agents';

function answer(status: number, body: string | null, headers: Record<string, string> = {}, statusText = '') {
  return () => Promise.resolve(new Response(body, { status, statusText, headers }));
}

let storage: Map<string, string>;
let lastInit: RequestInit | undefined;

beforeEach(() => {
  storage = new Map([[SIGN_IN_STORAGE_KEY, '{"user":{"id":7}}']]);
  vi.stubGlobal('localStorage', {
    getItem: (k: string) => storage.get(k) ?? null,
    setItem: (k: string, v: string) => storage.set(k, v),
    removeItem: (k: string) => storage.delete(k),
  });
});

afterEach(() => {
  vi.unstubAllGlobals();
  setTransport((input, init) => fetch(input, init));
});

function respond(make: () => Promise<Response>) {
  setTransport((_input, init) => {
    lastInit = init;
    return make();
  });
}

async function rejection(promise: Promise<unknown>): Promise<Error> {
  try {
    await promise;
  } catch (error) {
    return error as Error;
  }
  throw new Error('expected a rejection');
}

describe('requestJson', () => {
  it('adds a JSON content type only to requests with a body and no content type', async () => {
    respond(answer(200, '{}'));
    await requestJson(URL_, { method: 'POST', body: '{"a":1}' });
    expect(new Headers(lastInit?.headers).get('content-type')).toBe('application/json');
    await requestJson(URL_, { method: 'POST', body: 'a=1', headers: { 'Content-Type': 'text/plain' } });
    expect(new Headers(lastInit?.headers).get('content-type')).toBe('text/plain');
    await requestJson(URL_);
    expect(new Headers(lastInit?.headers).has('content-type')).toBe(false);
    expect(lastInit?.method).toBe('GET');
  });

  it.each([
    ['204 with a body', answer(204, null)],
    ['200 with an empty body', answer(200, '')],
    ['200 with white space', answer(200, ' \n ')],
  ])('returns null for %s', async (_name, make) => {
    respond(make);
    await expect(requestJson(URL_)).resolves.toBeNull();
  });

  it('folds routing headers into object and array answers', async () => {
    const routing = {
      'x-pelko-selected-agent-id': '42',
      'x-pelko-selected-organization-id': '7',
      'x-pelko-selected-provider': 'offline',
      'x-pelko-selected-agent-name': 'Research+Desk%20%C3%A9t%C3%A9',
    };
    respond(answer(200, '[1,2]', routing));
    const list = (await requestJson<number[] & Record<string, unknown>>(URL_))!;
    expect([...list]).toEqual([1, 2]);
    expect(list.selectedAgentId).toBe(42);
    expect(list.selectedOrganizationId).toBe(7);
    expect(list.selectedProvider).toBe('offline');
    expect(list.selectedAgentName).toBe('Research Desk été');

    respond(answer(200, '{"ok":true}', { 'x-pelko-selected-agent-name': 'Bad%E0%A4%A', 'x-pelko-selected-agent-id': '' }));
    expect(await requestJson(URL_)).toEqual({ ok: true, selectedAgentName: 'Bad%E0%A4%A' });

    respond(answer(200, '"text"', routing));
    expect(await requestJson(URL_)).toBe('text');
  });

  it('removes the stored sign-in record on 401 unless told not to, throwing the same error', async () => {
    const body = '{"error":{"code":"unauthorized","type":"auth","message":"Sign in"}}';
    respond(answer(401, body));
    const kept = await rejection(requestJson(URL_, {}, { clearAuthOn401: false }));
    expect(storage.has(SIGN_IN_STORAGE_KEY)).toBe(true);
    const cleared = await rejection(requestJson(URL_));
    expect(storage.has(SIGN_IN_STORAGE_KEY)).toBe(false);
    for (const error of [kept, cleared]) {
      expect(error).toBeInstanceOf(PelkoApiError);
      expect(error).toMatchObject({ status: 401, body, path: URL_, data: JSON.parse(body) });
      expect(error.message).toBe(`HTTP 401: ${body}`);
    }
  });

  it('turns an HTML error page into a cut summary', async () => {
    const page = `<!DOCTYPE html><html><body>${'Bad gateway '.repeat(40)}</body></html>`;
    respond(answer(502, page, { 'content-type': 'text/html' }));
    const error = (await rejection(requestJson(URL_))) as PelkoApiError;
    const expectedBody = `Unexpected HTML response from ${URL_}. ${page.slice(0, 180)}`;
    expect(error.body).toBe(expectedBody);
    expect(error.message).toBe(`HTTP 502: ${expectedBody.slice(0, 180)}`);
    expect(error.message.length).toBe('HTTP 502: '.length + 180);
  });

  it('answers "Gateway Timeout" for a 504 page whatever it holds', async () => {
    respond(answer(504, '<html><body>upstream</body></html>'));
    const error = (await rejection(requestJson(URL_))) as PelkoApiError;
    expect(error.body).toBe('Gateway Timeout');
    expect(error.message).toBe('HTTP 504: Gateway Timeout');
  });

  it('rejects unusable successful bodies with plain errors', async () => {
    respond(answer(200, '<!doctype html><title>Sign in</title>'));
    const html = await rejection(requestJson(URL_));
    expect(html).not.toBeInstanceOf(PelkoApiError);
    expect(html.message).toBe(
      `Unexpected HTML response from ${URL_}. This usually means the desktop app reached a web page or auth gateway instead of the API. <!doctype html><title>Sign in</title>`,
    );
    respond(answer(200, '{"broken":'));
    expect((await rejection(requestJson(URL_))).message).toBe(`Invalid JSON response from ${URL_}. {"broken":`);
  });

  it('lets the transport error through unchanged', async () => {
    const failure = new Error('url not allowed on the configured scope: http://evil.example/');
    setTransport(() => Promise.reject(failure));
    expect(await rejection(requestJson(URL_))).toBe(failure);
  });
});

describe('getPublicJson', () => {
  it('reads JSON without touching the sign-in record', async () => {
    respond(answer(401, 'nope', {}, 'Unauthorized'));
    expect((await rejection(getPublicJson(URL_))).message).toBe('HTTP 401: nope nope');
    expect(storage.has(SIGN_IN_STORAGE_KEY)).toBe(true);
    respond(answer(404, '', {}, 'Not Found'));
    expect((await rejection(getPublicJson(URL_))).message).toBe('HTTP 404: Not Found');
    respond(answer(200, '{"a":1}', { 'x-pelko-selected-agent-id': '3' }));
    expect(await getPublicJson(URL_)).toEqual({ a: 1 });
  });

  it('sorts gateway pages into PelkoApiError and other HTML into plain errors', async () => {
    respond(answer(502, '<html>504 Gateway Time-out</html>'));
    const gateway = await rejection(getPublicJson(URL_));
    expect(gateway).toBeInstanceOf(PelkoApiError);
    expect(gateway.message).toBe('HTTP 502: Gateway Timeout');
    respond(answer(200, '<html>hello</html>'));
    expect((await rejection(getPublicJson(URL_))).message).toBe(
      `Unexpected HTML response from ${URL_}. <html>hello</html>`,
    );
  });
});

describe('uploadForm', () => {
  it('sends the multipart body through the HTTP bridge with its boundary', async () => {
    const shell = createFakeShell({
      'plugin:http|fetch': () => 1,
      'plugin:http|fetch_send': () => ({ status: 201, statusText: 'Created', url: URL_, headers: [], rid: 2 }),
      'plugin:http|fetch_read_body': (() => {
        const pieces = [[...new TextEncoder().encode('{"url":"/files/1"}'), 0], [1]];
        return () => pieces.shift();
      })(),
    });
    setTransport(createBridgedFetch(() => shell));
    const form = new FormData();
    form.append('file', new Blob(['hello'], { type: 'text/plain' }), 'a.txt');
    expect(await uploadForm(URL_, form)).toEqual({ url: '/files/1' });

    const config = shell.calls('plugin:http|fetch')[0].clientConfig as {
      method: string;
      headers: [string, string][];
      data: number[];
    };
    expect(config.method).toBe('POST');
    const contentType = new Map(config.headers).get('content-type') ?? '';
    expect(contentType).toMatch(/^multipart\/form-data; boundary=/);
    const sent = new TextDecoder().decode(Uint8Array.from(config.data));
    expect(sent).toContain(contentType.split('boundary=')[1]);
    expect(sent).toContain('filename="a.txt"');
    expect(sent).toContain('hello');
  });
});
