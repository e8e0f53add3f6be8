import { describe, expect, it } from 'vitest';
import { createBridgedFetch, REQUEST_CANCELLED } from './bridgedFetch';
import { createFakeShell, type CommandHandler } from './fakeShell.testing';

const URL_ = 'http://127.0.0.1:8787/api/auth';
const bytes = (text: string) => [...new TextEncoder().encode(text)];

function bridge(send: object, reads: unknown[] = [], extra: Record<string, CommandHandler> = {}) {
  const shell = createFakeShell({
    'plugin:http|fetch': () => 11,
    'plugin:http|fetch_send': () => ({ url: URL_, headers: [], rid: 12, statusText: '', ...send }),
    'plugin:http|fetch_read_body': () => {
      const next = reads.shift();
      if (next instanceof Error || typeof next === 'string') throw next;
      return next;
    },
    ...extra,
  });
  return { shell, fetch: createBridgedFetch(() => shell) };
}

describe('bridgedFetch request', () => {
  it('sends the method, merged headers, body bytes and bridge options', async () => {
    const { shell, fetch } = bridge({ status: 204 });
    await fetch(URL_, {
      method: 'POST',
      headers: { 'X-Pelko-Request-Id': 'abc', 'Content-Type': 'application/json' },
      body: '{"a":1}',
      maxRedirections: 0,
      connectTimeout: 5000,
    });
    await fetch(new Request(URL_, { headers: { Accept: 'application/json' } }));
    const [post, get] = shell.calls('plugin:http|fetch').map((call) => call.clientConfig);
    expect(post).toEqual({
      method: 'POST',
      url: URL_,
      headers: [
        ['content-type', 'application/json'],
        ['x-pelko-request-id', 'abc'],
      ],
      data: bytes('{"a":1}'),
      maxRedirections: 0,
      connectTimeout: 5000,
      proxy: undefined,
      danger: undefined,
    });
    expect(get).toMatchObject({ method: 'GET', data: null, headers: [['accept', 'application/json']] });
  });

  it('fails with "Request cancelled" before anything is sent when already aborted', async () => {
    const { shell, fetch } = bridge({ status: 200 });
    await expect(fetch(URL_, { signal: AbortSignal.abort() })).rejects.toThrow(REQUEST_CANCELLED);
    expect(shell.invocations).toEqual([]);
  });

  it('propagates a scope refusal as the host worded it', async () => {
    const { fetch } = bridge({ status: 200 }, [], {
      'plugin:http|fetch': () => {
        throw 'url not allowed on the configured scope: http://evil.example/';
      },
    });
    await expect(fetch('http://evil.example/')).rejects.toBe(
      'url not allowed on the configured scope: http://evil.example/',
    );
  });

  it('cancels the request when aborted while waiting for the answer', async () => {
    const controller = new AbortController();
    const { shell, fetch } = bridge({ status: 200 }, [], {
      'plugin:http|fetch_send': () => new Promise(() => {}),
    });
    const pending = fetch(URL_, { signal: controller.signal });
    await new Promise((resolve) => setTimeout(resolve, 0));
    controller.abort();
    await expect(pending).rejects.toThrow(REQUEST_CANCELLED);
    expect(shell.calls('plugin:http|fetch_cancel')).toEqual([{ rid: 11 }]);
  });
});

describe('bridgedFetch response', () => {
  it.each([101, 103, 204, 205, 304])('has a null body for status %i', async (status) => {
    const { shell, fetch } = bridge({ status });
    const response = await fetch(URL_);
    expect(response.status).toBe(status);
    expect(response.body).toBeNull();
    expect(shell.calls('plugin:http|fetch_read_body')).toEqual([]);
  });

  it('ends an empty 200 body at the first read', async () => {
    const { shell, fetch } = bridge({ status: 200 }, [[1]]);
    const response = await fetch(URL_);
    expect(await response.text()).toBe('');
    expect(shell.calls('plugin:http|fetch_read_body')).toEqual([{ rid: 12 }]);
  });

  it('streams pieces given as number arrays or bytes, dropping the flag byte', async () => {
    const { fetch } = bridge({ status: 200 }, [
      [...bytes('{"a":'), 0],
      [0],
      Uint8Array.from([...bytes('1}'), 0]),
      Uint8Array.from([...bytes('ignored'), 1]),
    ]);
    expect(await (await fetch(URL_)).json()).toEqual({ a: 1 });
  });

  it('keeps the bridge address and headers on the response and its clones', async () => {
    const { fetch } = bridge(
      {
        status: 201,
        statusText: 'Created',
        url: 'http://127.0.0.1:8787/api/after-redirect',
        headers: [
          ['Content-Type', 'application/json'],
          ['Set-Cookie', 'sid=1'],
          ['x-pelko-selected-agent-id', '9'],
        ],
      },
      [[...bytes('{}'), 0], [1]],
    );
    const response = await fetch(URL_);
    const clone = response.clone();
    for (const r of [response, clone, clone.clone()]) {
      expect(r.url).toBe('http://127.0.0.1:8787/api/after-redirect');
      expect(r.status).toBe(201);
      expect(r.ok).toBe(true);
      expect(r.statusText).toBe('Created');
      expect(r.headers.get('x-pelko-selected-agent-id')).toBe('9');
      expect(r.headers.get('set-cookie')).toBe('sid=1');
    }
    expect(await clone.text()).toBe('{}');
    expect(await response.json()).toEqual({});
  });

  it('fails the stream with "Request cancelled" and cancels the body on abort mid-stream', async () => {
    const controller = new AbortController();
    let hang = false;
    const { shell, fetch } = bridge({ status: 200 }, [], {
      'plugin:http|fetch_read_body': () => {
        if (hang) return new Promise(() => {});
        hang = true;
        return [...bytes('part'), 0];
      },
    });
    const response = await fetch(URL_, { signal: controller.signal });
    const reader = response.body!.getReader();
    expect(new TextDecoder().decode((await reader.read()).value)).toBe('part');
    const next = reader.read();
    controller.abort();
    await expect(next).rejects.toThrow(REQUEST_CANCELLED);
    expect(shell.calls('plugin:http|fetch_cancel_body')).toEqual([{ rid: 12 }]);
  });

  it('cancels the body when a read fails or answers no bytes', async () => {
    for (const bad of ['read failed', { not: 'bytes' }, []]) {
      const { shell, fetch } = bridge({ status: 200 }, [bad]);
      const response = await fetch(URL_);
      await expect(response.text()).rejects.toBeDefined();
      expect(shell.calls('plugin:http|fetch_cancel_body')).toEqual([{ rid: 12 }]);
    }
  });

  it('cancels the body when the reader cancels the stream', async () => {
    const { shell, fetch } = bridge({ status: 200 }, [[...bytes('x'), 0]]);
    const response = await fetch(URL_);
    await response.body!.cancel();
    expect(shell.calls('plugin:http|fetch_cancel_body')).toEqual([{ rid: 12 }]);
  });
});
