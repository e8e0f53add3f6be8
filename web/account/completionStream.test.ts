// A streamed completion over real HTTP on loopback: a small server writes
// the service's event stream in the pieces each case asks for.
import { createServer, type Server, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { setTransport } from './apiClient';
import { PelkoApiError, serviceErrorCode } from './apiError';
import { EventStreamReader, requestCompletionStream } from './completionStream';

const event = (data: unknown) => `data: ${typeof data === 'string' ? data : JSON.stringify(data)}\n\n`;
const delta = (content: string) => event({ id: 'chatcmpl-r1', choices: [{ index: 0, delta: { content }, finish_reason: null }] });
const last = event({
  id: 'chatcmpl-r1',
  choices: [{ index: 0, delta: {}, finish_reason: 'stop' }],
  creditsCharged: 3,
  agentName: 'Writer',
});
const whole = delta('Grüße, ') + delta('вам 👋') + last + event('[DONE]');

type Script = (res: ServerResponse) => Promise<void>;
let script: Script;
let server: Server;
let address = '';

/** Writes the bytes in the given pieces, each sent on its own. */
const inPieces =
  (bytes: Buffer, cuts: number[], headers: Record<string, string> = {}): Script =>
  async (res) => {
    res.writeHead(200, { 'content-type': 'text/event-stream', 'x-pelko-selected-agent-id': '2', ...headers });
    let at = 0;
    for (const cut of [...cuts, bytes.length]) {
      res.write(bytes.subarray(at, cut));
      at = cut;
      await new Promise((resolve) => setImmediate(resolve));
    }
    res.end();
  };

beforeAll(async () => {
  server = createServer((_req, res) => void script(res));
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  address = `http://127.0.0.1:${(server.address() as AddressInfo).port}/completions`;
});
afterAll(() => new Promise<void>((resolve) => server.close(() => resolve())));
beforeEach(() => setTransport((input, init) => fetch(input, init)));

describe('a streamed completion', () => {
  const bytes = Buffer.from(whole);
  const emoji = bytes.indexOf(Buffer.from('👋'));
  it.each([
    ['one piece', []],
    ['every byte alone', Array.from({ length: bytes.length - 1 }, (_, i) => i + 1)],
    ['inside a UTF-8 sequence', [emoji + 1, emoji + 3]],
    ['between the two line ends of an event', [bytes.indexOf('\n\n') + 1]],
  ])('reads the same answer when cut %s', async (_name, cuts) => {
    script = inPieces(bytes, cuts);
    const seen: string[] = [];
    const answer = await requestCompletionStream(address, { body: '{}' }, (text) => seen.push(text));
    expect(seen).toEqual(['Grüße, ', 'Grüße, вам 👋']);
    expect(answer).toMatchObject({
      choices: [{ message: { role: 'assistant', content: 'Grüße, вам 👋' }, finish_reason: 'stop' }],
      creditsCharged: 3,
      agentName: 'Writer',
      selectedAgentId: 2,
    });
  });

  it('fails with the error event sent mid-stream, after the words before it', async () => {
    const failure = { error: { code: 'provider_timeout', message: 'The model provider did not answer in time.' } };
    script = inPieces(Buffer.from(delta('Half an') + event(failure)), []);
    const seen: string[] = [];
    const error = await requestCompletionStream(address, {}, (text) => seen.push(text)).catch((e: unknown) => e);
    expect(seen).toEqual(['Half an']);
    expect(error).toBeInstanceOf(PelkoApiError);
    expect(serviceErrorCode(error)).toBe('provider_timeout');
  });

  it('fails as a broken answer when the stream ends without its end mark', async () => {
    script = inPieces(Buffer.from(delta('Half an')), []);
    const error = await requestCompletionStream(address, {}, () => {}).catch((e: unknown) => e);
    expect(serviceErrorCode(error)).toBe('upstream_error');
  });

  it('reads a refusal before the stream as the JSON error it is', async () => {
    script = async (res) => {
      res.writeHead(402, { 'content-type': 'application/json' });
      res.end(JSON.stringify({ error: { code: 'quota', message: 'No replies left.' } }));
    };
    const error = await requestCompletionStream(address, {}, () => {}).catch((e: unknown) => e);
    expect(error).toMatchObject({ status: 402 });
    expect(serviceErrorCode(error)).toBe('quota');
  });

  it('stops the transfer when the caller aborts', async () => {
    let closed!: () => void;
    const gone = new Promise<void>((resolve) => (closed = resolve));
    script = async (res) => {
      res.on('close', closed);
      res.writeHead(200, { 'content-type': 'text/event-stream' });
      res.write(delta('Only this'));
    };
    const abort = new AbortController();
    const asked = requestCompletionStream(address, { signal: abort.signal }, () => abort.abort());
    await expect(asked).rejects.toMatchObject({ name: 'AbortError' });
    await gone;
  });
});

describe('the event reader', () => {
  it('joins multi-line data, skips comments and keeps a last event without its blank line', () => {
    const reader = new EventStreamReader();
    const encode = (text: string) => new TextEncoder().encode(text);
    expect(reader.push(encode(': keep-alive\r\n\r\ndata: a\r\ndata: b\r\n\r\nevent: x\ndata: c'))).toEqual(['a\nb']);
    expect(reader.end()).toEqual(['c']);
  });
});
