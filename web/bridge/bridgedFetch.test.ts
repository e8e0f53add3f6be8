import { describe, expect, it } from 'vitest';
import { BridgeError, bridgeErrorKind, createBridgedFetch } from './bridgedFetch';
import { createFakeShell, type CommandHandlers } from './fakeShell.testing';

const URL_ = 'http://127.0.0.1:8787/api/auth';
const bytes = (text: string) => [...new TextEncoder().encode(text)];

function bridge(send: object, reads: unknown[] = [], extra: CommandHandlers = {}) {
  const shell = createFakeShell({
    'plugin:http|fetch': () => 11,
    'plugin:http|fetch_send': () => ({ url: URL_, headers: [], rid: 12, statusText: '', status: 200, ...send }),
    'plugin:http|fetch_read_body': () => {
      const next = reads.shift();
      if (next instanceof Error || typeof next === 'string') throw next;
      return next as number[];
    },
    ...extra,
  });
  return { shell, fetch: createBridgedFetch(() => shell) };
}

/** The kind a failed call ended with; "none" when it did not fail. */
const kindOf = (pending: Promise<unknown>) =>
  pending.then(
    () => 'none',
    (error: unknown) => bridgeErrorKind(error),
  );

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

  it('writes a multipart body that a server reads back: fields, files with their names and types, odd characters', async () => {
    const { shell, fetch } = bridge({ status: 204 });
    const form = new FormData();
    form.append('model', 'gpt-4o-mini-transcribe');
    form.append('note', 'line one\nline "two"');
    const png = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x00, 0xff]);
    form.append('file', new File([png], 'clipboard-screenshot-2026.png', { type: 'image/png' }), 'clipboard-screenshot-2026.png');
    form.append('text', new File(['Привет'], 'отчёт "1".txt', { type: 'text/plain;charset=utf-8' }));
    await fetch(URL_, { method: 'POST', body: form });
    const sent = shell.calls('plugin:http|fetch')[0].clientConfig;
    const contentType = new Headers(sent.headers).get('content-type') ?? '';
    expect(contentType).toMatch(/^multipart\/form-data; boundary=\S+$/);
    const read = await new Response(new Uint8Array(sent.data ?? []), { headers: { 'content-type': contentType } }).formData();
    expect(read.get('model')).toBe('gpt-4o-mini-transcribe');
    expect(read.get('note')).toBe('line one\r\nline "two"');
    const file = read.get('file') as File;
    expect([file.name, file.type, [...new Uint8Array(await file.arrayBuffer())]]).toEqual(['clipboard-screenshot-2026.png', 'image/png', [...png]]);
    const text = read.get('text') as File;
    expect([text.name, await text.text()]).toEqual(['отчёт "1".txt', 'Привет']);
  });

  it('fails as cancelled before anything is sent when already aborted', async () => {
    const { shell, fetch } = bridge({ status: 200 });
    const pending = fetch(URL_, { signal: AbortSignal.abort() });
    expect(await kindOf(pending)).toBe('cancelled');
    await expect(pending).rejects.toMatchObject({ name: 'AbortError' });
    expect(shell.invocations).toEqual([]);
  });

  it.each([
    ['a scope refusal', 'plugin:http|fetch', { kind: 'scope', message: 'This address is outside the bridge scope' }, 'scope'],
    ['a time-out', 'plugin:http|fetch_send', { kind: 'timeout', message: 'The request timed out' }, 'timeout'],
    ['a failed connection', 'plugin:http|fetch_send', { kind: 'connect', message: 'No connection' }, 'connect'],
    ['a cancelled request', 'plugin:http|fetch_send', { kind: 'cancelled', message: 'Cancelled' }, 'cancelled'],
    ['a kind this page does not know', 'plugin:http|fetch_send', { kind: 'quantum', message: 'odd' }, 'io'],
  ] as const)('classifies %s by the kind the host sent', async (_, cmd, rejection, kind) => {
    const { fetch } = bridge({ status: 200 }, [], {
      [cmd]: () => {
        throw rejection;
      },
    });
    const pending = fetch(URL_);
    expect(await kindOf(pending)).toBe(kind);
    if (kind !== 'cancelled') {
      await expect(pending).rejects.toBeInstanceOf(BridgeError);
      await expect(pending).rejects.toMatchObject({ message: rejection.message });
    }
  });

  it('never rejects with a bare text: a refusal without a kind becomes an Error with its text', async () => {
    const refusal = 'url not allowed on the configured scope: http://evil.example/';
    const { fetch } = bridge({ status: 200 }, [], {
      'plugin:http|fetch': () => {
        throw refusal;
      },
    });
    const pending = fetch('http://evil.example/');
    await expect(pending).rejects.toBeInstanceOf(Error);
    await expect(pending).rejects.toMatchObject({ message: refusal, kind: 'unavailable' });
  });

  it('cancels the request when aborted while waiting for the answer', async () => {
    const controller = new AbortController();
    const { shell, fetch } = bridge({ status: 200 }, [], {
      'plugin:http|fetch_send': () => new Promise(() => {}),
    });
    const pending = fetch(URL_, { signal: controller.signal });
    await new Promise((resolve) => setTimeout(resolve, 0));
    controller.abort();
    expect(await kindOf(pending)).toBe('cancelled');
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

  it('fails the stream as cancelled and cancels the body on abort mid-stream', async () => {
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
    expect(await kindOf(next)).toBe('cancelled');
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

  it('fails the stream with the kind of a failed read', async () => {
    const { shell, fetch } = bridge({ status: 200 }, [], {
      'plugin:http|fetch_read_body': () => {
        throw { kind: 'io', message: 'The connection broke' };
      },
    });
    const response = await fetch(URL_);
    expect(await kindOf(response.text())).toBe('io');
    expect(shell.calls('plugin:http|fetch_cancel_body')).toEqual([{ rid: 12 }]);
  });

  it('cancels the body when the reader cancels the stream', async () => {
    const { shell, fetch } = bridge({ status: 200 }, [[...bytes('x'), 0]]);
    const response = await fetch(URL_);
    await response.body!.cancel();
    expect(shell.calls('plugin:http|fetch_cancel_body')).toEqual([{ rid: 12 }]);
  });
});
