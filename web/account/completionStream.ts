// A completion asked as a stream: the service's server-sent events read as
// they arrive, the text so far handed on after every delta, and the finished
// answer returned in the same form as a whole one, so that callers read both
// alike. A refusal before the first delta is the service's JSON error, as for
// any request.
import { PelkoApiError } from './apiError';
import { addRoutingFields, readJsonAnswer, send, type JsonAnswer, type JsonRequest } from './apiClient';

const EVENT_STREAM = 'text/event-stream';
const DONE = '[DONE]';

/** The stream closed without its end mark or an error: the service went away mid-answer. */
const BROKEN_STREAM_ERROR = {
  error: {
    code: 'upstream_error',
    message: 'The answer broke off before it was finished.',
    details: { reason: 'stream_broken' },
  },
};

interface ChunkChoice {
  delta?: { content?: unknown };
  finish_reason?: unknown;
}

interface StreamChunk extends Record<string, unknown> {
  choices?: ChunkChoice[];
  error?: unknown;
}

/**
 * Splits a server-sent event stream into the data of its events. Pieces may
 * end anywhere: inside a line, between the two line ends of a blank line, or
 * inside a UTF-8 sequence (the decoder keeps the partial bytes).
 */
export class EventStreamReader {
  private readonly decoder = new TextDecoder();
  private buffer = '';

  /** The data of every event the piece completes. */
  push(piece: Uint8Array): string[] {
    this.buffer += this.decoder.decode(piece, { stream: true });
    return this.takeEvents();
  }

  /** The data of a last event that ended without its blank line. */
  end(): string[] {
    this.buffer += this.decoder.decode();
    const events = this.takeEvents();
    if (this.buffer.trim()) events.push(...dataOf(this.buffer));
    this.buffer = '';
    return events;
  }

  private takeEvents(): string[] {
    const events: string[] = [];
    for (;;) {
      const boundary = /\r\n\r\n|\n\n|\r\r/.exec(this.buffer);
      if (!boundary) return events;
      events.push(...dataOf(this.buffer.slice(0, boundary.index)));
      this.buffer = this.buffer.slice(boundary.index + boundary[0].length);
    }
  }
}

/** An event's data lines, joined; comments and other fields are dropped. */
function dataOf(event: string): string[] {
  const lines = event.split(/\r\n|\n|\r/).filter((line) => line.startsWith('data:'));
  if (!lines.length) return [];
  return [lines.map((line) => line.slice(line.startsWith('data: ') ? 6 : 5)).join('\n')];
}

function parseChunk(address: string, data: string): StreamChunk {
  try {
    const parsed = JSON.parse(data) as unknown;
    if (parsed && typeof parsed === 'object' && !Array.isArray(parsed)) return parsed as StreamChunk;
  } catch {
    // reported below
  }
  throw new Error(`Invalid event from ${address}: ${data.slice(0, 200)}`);
}

/** The error event of a stream that failed after it began: the service's error form, as a refused request. */
function streamFailure(address: string, chunk: StreamChunk | typeof BROKEN_STREAM_ERROR): PelkoApiError {
  return new PelkoApiError({ status: 502, body: JSON.stringify(chunk), path: address, statusText: 'Bad Gateway' });
}

/** The finished answer in the whole-completion form. */
function wholeAnswer(text: string, last: StreamChunk | null): Record<string, unknown> {
  const { choices, object: _object, ...fields } = last ?? {};
  const finish = choices?.[0]?.finish_reason ?? 'stop';
  return {
    ...fields,
    object: 'chat.completion',
    choices: [{ index: 0, message: { role: 'assistant', content: text }, finish_reason: finish }],
  };
}

/**
 * POSTs a completion that streams. onText gets the whole text so far after
 * each delta. Resolves with the answer as a whole completion (routing headers
 * included); rejects with the service's error, also one sent mid-stream.
 */
export async function requestCompletionStream(
  address: string,
  request: JsonRequest,
  onText: (text: string) => void,
): Promise<JsonAnswer | null> {
  const headers = new Headers(request.headers);
  headers.set('Accept', EVENT_STREAM);
  headers.set('Content-Type', 'application/json');
  const response = await send(address, { method: request.method ?? 'POST', headers, body: request.body, signal: request.signal });
  const streamed = (response.headers.get('content-type') ?? '').includes(EVENT_STREAM);
  if (!response.ok || !streamed || !response.body) return readJsonAnswer(address, response);

  const events = new EventStreamReader();
  const reader = response.body.getReader();
  let text = '';
  let last: StreamChunk | null = null;
  let done = false;
  const take = (data: string) => {
    if (done) return;
    if (data.trim() === DONE) {
      done = true;
      return;
    }
    const chunk = parseChunk(address, data);
    if (chunk.error) throw streamFailure(address, chunk);
    const choice = chunk.choices?.[0];
    const content = choice?.delta?.content;
    if (typeof content === 'string' && content) {
      text += content;
      onText(text);
    }
    if (choice?.finish_reason != null) last = chunk;
  };
  try {
    for (;;) {
      const { value, done: ended } = await reader.read();
      if (ended) break;
      events.push(value).forEach(take);
    }
    events.end().forEach(take);
  } catch (error) {
    // A failure event or a bad chunk ends the transfer too.
    reader.cancel().catch(() => {});
    throw error;
  }
  if (!done) throw streamFailure(address, BROKEN_STREAM_ERROR);
  const answer = wholeAnswer(text, last);
  addRoutingFields(answer, response.headers);
  return answer as JsonAnswer;
}
