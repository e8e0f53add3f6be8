// A fetch-compatible transport through the host's HTTP bridge. Requests leave
// the process from the host, with the host's own cookie store, never the
// webview's.
import { MESSAGES, type CommandArgs, type CommandResult, type HttpErrorKind, type HttpFetchSendAnswer } from './protocol';
import { asRejection, getShell, HostError, toHostError, type ShellInterface } from './shell';

const REQUEST_CANCELLED = MESSAGES.cancelled;

interface BridgeOptions {
  maxRedirections?: number;
  connectTimeout?: number;
  proxy?: unknown;
  danger?: unknown;
}

type BridgedRequestInit = RequestInit & BridgeOptions;
type FetchLike = (input: RequestInfo | URL, init?: BridgedRequestInit) => Promise<Response>;

const NULL_BODY_STATUSES = new Set([101, 103, 204, 205, 304]);

/** A failure the HTTP bridge reported with one of its stable kinds. */
export class BridgeError extends HostError {
  constructor(kind: HttpErrorKind, message: string) {
    super(kind, message);
    this.name = 'BridgeError';
  }
}

/** The error every abort path fails with. */
function cancelledError(): Error {
  // An AbortError, as the platform's fetch gives, so callers can stay silent.
  return new DOMException(REQUEST_CANCELLED, 'AbortError');
}

/**
 * The kind of a failed bridged request: the host's own kind when it sent one,
 * "cancelled" for an abort, undefined for anything else.
 */
export function bridgeErrorKind(error: unknown): HttpErrorKind | undefined {
  if (error instanceof HostError) return error.kind;
  if (error instanceof Error && (error.name === 'AbortError' || error.message === REQUEST_CANCELLED)) return 'cancelled';
  return undefined;
}

const isCancelledError = (error: unknown) => bridgeErrorKind(error) === 'cancelled';

/**
 * Turns an HTTP bridge refusal into the page's error: a BridgeError with the
 * host's kind (an unknown kind counts as "io"), or for a cancelled request
 * the platform's abort error.
 */
function fromHostRejection(reason: unknown): unknown {
  const rejection = asRejection(reason);
  if (!rejection) return toHostError(reason);
  if (rejection.kind === 'cancelled') return cancelledError();
  return new BridgeError(rejection.kind, rejection.message);
}

type HttpCommand = 'plugin:http|fetch' | 'plugin:http|fetch_send' | 'plugin:http|fetch_read_body';

function invokeHttp<C extends HttpCommand>(
  shell: ShellInterface,
  cmd: C,
  args: CommandArgs<C>,
): Promise<CommandResult<C>> {
  return shell.invoke(cmd, args).catch((reason: unknown) => {
    throw fromHostRejection(reason);
  });
}

function headerPairs(headers: HttpFetchSendAnswer['headers'] | undefined): [string, string][] {
  if (!headers) return [];
  const entries = Array.isArray(headers) ? headers : Object.entries(headers);
  return entries.map(([name, value]) => [String(name), String(value)]);
}

function toBytes(chunk: unknown): Uint8Array {
  if (chunk instanceof Uint8Array) return chunk;
  if (chunk instanceof ArrayBuffer) return new Uint8Array(chunk);
  if (Array.isArray(chunk) && chunk.every((b) => Number.isInteger(b) && b >= 0 && b <= 255)) {
    return Uint8Array.from(chunk as number[]);
  }
  throw new Error('The HTTP bridge answered a body read with something other than bytes');
}

interface FixedParts {
  url: string;
  status: number;
  headerList: [string, string][];
  headers: Headers;
}

// Kept outside the instance: the platform's Response constructor reads these
// getters before a subclass could initialise fields of its own.
const fixedParts = new WeakMap<Response, FixedParts>();

/** A response whose address and headers stay those the bridge answered, clones included. */
class BridgedResponse extends Response {
  constructor(
    body: ReadableStream<Uint8Array> | null,
    status: number,
    statusText: string,
    url: string,
    headerList: [string, string][],
  ) {
    // The platform only builds responses for 200-599; informational statuses
    // have no body and keep their real value through the getter below.
    const constructible = status >= 200 && status <= 599;
    super(body, { status: constructible ? status : 200, statusText });
    const headers = new Headers();
    for (const [name, value] of headerList) headers.append(name, value);
    fixedParts.set(this, { url, status, headerList, headers });
  }

  override get url(): string {
    return fixedParts.get(this)?.url ?? super.url;
  }

  override get headers(): Headers {
    return fixedParts.get(this)?.headers ?? super.headers;
  }

  override get status(): number {
    return fixedParts.get(this)?.status ?? super.status;
  }

  override get ok(): boolean {
    return this.status >= 200 && this.status <= 299;
  }

  override clone(): Response {
    const parts = fixedParts.get(this)!;
    const copy = super.clone();
    return new BridgedResponse(copy.body, parts.status, this.statusText, parts.url, parts.headerList);
  }
}

// WebKit cannot read back a FormData body that holds a file ("Unable to read
// form data blob"), so multipart bodies are written here, as a browser would.
export async function multipartBody(form: FormData): Promise<{ bytes: Uint8Array; contentType: string }> {
  const random = Array.from(crypto.getRandomValues(new Uint8Array(12)), (b) => b.toString(16).padStart(2, '0')).join('');
  const boundary = `----PelkoFormBoundary${random}`;
  const encoder = new TextEncoder();
  const lines = (text: string) => text.replace(/\r\n|\r|\n/g, '\r\n');
  const quoted = (text: string) => lines(text).replace(/\r/g, '%0D').replace(/\n/g, '%0A').replace(/"/g, '%22');
  const parts: Uint8Array[] = [];
  for (const [name, value] of form.entries()) {
    let head = `--${boundary}\r\nContent-Disposition: form-data; name="${quoted(name)}"`;
    if (typeof value === 'string') {
      parts.push(encoder.encode(`${head}\r\n\r\n${lines(value)}\r\n`));
      continue;
    }
    head += `; filename="${quoted(value.name)}"\r\nContent-Type: ${value.type || 'application/octet-stream'}\r\n\r\n`;
    parts.push(encoder.encode(head), new Uint8Array(await value.arrayBuffer()), encoder.encode('\r\n'));
  }
  parts.push(encoder.encode(`--${boundary}--\r\n`));
  const bytes = new Uint8Array(parts.reduce((total, part) => total + part.length, 0));
  let at = 0;
  for (const part of parts) {
    bytes.set(part, at);
    at += part.length;
  }
  return { bytes, contentType: `multipart/form-data; boundary=${boundary}` };
}

export function createBridgedFetch(getShellInterface: () => ShellInterface = getShell): FetchLike {
  return async function bridgedFetch(input, init = {}) {
    const shell = getShellInterface();
    const signal = init.signal ?? (input instanceof Request ? input.signal : null);
    if (signal?.aborted) throw cancelledError();

    const { maxRedirections, connectTimeout, proxy, danger, ...requestInit } = init;
    const headers = new Headers(requestInit.headers);
    const form = requestInit.body instanceof FormData ? await multipartBody(requestInit.body) : null;
    if (form && !headers.has('content-type')) headers.set('content-type', form.contentType);
    const request = new Request(input, form ? { ...requestInit, body: undefined } : requestInit);
    const data = form ? Array.from(form.bytes) : request.body ? Array.from(new Uint8Array(await request.arrayBuffer())) : null;
    request.headers.forEach((value, name) => {
      if (!headers.has(name)) headers.set(name, value);
    });
    const headerList: [string, string][] = [];
    headers.forEach((value, name) => headerList.push([name, value]));

    if (signal?.aborted) throw cancelledError();

    const rid = await invokeHttp(shell, 'plugin:http|fetch', {
      clientConfig: {
        method: request.method,
        url: request.url,
        headers: headerList,
        data,
        maxRedirections,
        connectTimeout,
        proxy,
        danger,
      },
    });

    let rejectOnAbort: (error: Error) => void = () => {};
    const aborted = new Promise<never>((_, reject) => {
      rejectOnAbort = reject;
    });
    aborted.catch(() => {});
    const cancelRequest = () => {
      shell.invoke('plugin:http|fetch_cancel', { rid }).catch(() => {});
      rejectOnAbort(cancelledError());
    };
    signal?.addEventListener('abort', cancelRequest, { once: true });
    const stopCancelling = () => signal?.removeEventListener('abort', cancelRequest);
    if (signal?.aborted) cancelRequest();

    let answer: HttpFetchSendAnswer;
    try {
      answer = await Promise.race([
        invokeHttp(shell, 'plugin:http|fetch_send', { rid }),
        aborted,
      ]);
    } catch (error) {
      stopCancelling();
      throw error;
    }

    const status = Number(answer.status);
    const responseHeaders = headerPairs(answer.headers);
    const body = NULL_BODY_STATUSES.has(status)
      ? null
      : bodyStream(shell, answer.rid, signal, aborted, stopCancelling);
    if (!body) stopCancelling();
    return new BridgedResponse(body, status, answer.statusText ?? '', String(answer.url ?? request.url), responseHeaders);
  };
}

function bodyStream(
  shell: ShellInterface,
  bodyRid: number,
  signal: AbortSignal | null,
  aborted: Promise<never>,
  onFinished: () => void,
): ReadableStream<Uint8Array> {
  let finished = false;
  const cancelBody = () => {
    shell.invoke('plugin:http|fetch_cancel_body', { rid: bodyRid }).catch(() => {});
  };
  const finish = () => {
    finished = true;
    signal?.removeEventListener('abort', onAbort);
    onFinished();
  };
  let onAbort = () => {};

  return new ReadableStream<Uint8Array>({
    start(controller) {
      onAbort = () => {
        if (finished) return;
        finish();
        controller.error(cancelledError());
        cancelBody();
      };
      signal?.addEventListener('abort', onAbort, { once: true });
    },
    async pull(controller) {
      // A piece may carry only the flag byte; keep reading until there is data.
      for (;;) {
        let bytes: Uint8Array;
        try {
          const chunk = await Promise.race([
            invokeHttp(shell, 'plugin:http|fetch_read_body', { rid: bodyRid }),
            aborted,
          ]);
          if (finished) return;
          bytes = toBytes(chunk);
          if (bytes.length === 0) {
            throw new Error('The HTTP bridge answered a body read without its end flag');
          }
        } catch (error) {
          if (finished) return;
          finish();
          controller.error(isCancelledError(error) ? cancelledError() : error);
          cancelBody();
          return;
        }
        if (bytes[bytes.length - 1] === 1) {
          finish();
          controller.close();
          return;
        }
        if (bytes.length > 1) {
          controller.enqueue(bytes.subarray(0, -1));
          return;
        }
      }
    },
    cancel() {
      if (finished) return;
      finish();
      cancelBody();
    },
  }, { highWaterMark: 0 });
}

export const bridgedFetch: FetchLike = createBridgedFetch();
