// The one client for the account service: JSON requests, the public read and
// multipart uploads, all through a transport that the application installs
// (the host's HTTP bridge in the desktop app, the platform fetch elsewhere).
import {
  looksLikeHtml,
  matchesGatewayTimeout,
  PelkoApiError,
  SUMMARY_LIMIT,
} from './apiError';
import { removeStoredSignIn } from './sessionRecord';

export type Transport = (input: string, init?: RequestInit) => Promise<Response>;

let transport: Transport = (input, init) => globalThis.fetch(input, init);

/** Replaces the transport of every later request. */
export function setTransport(next: Transport): void {
  transport = next;
}

export interface JsonRequest {
  method?: string;
  headers?: HeadersInit;
  body?: string | null;
  signal?: AbortSignal;
}

export interface RequestJsonOptions {
  clearAuthOn401?: boolean;
}

export interface RoutingFields {
  selectedAgentId?: number;
  selectedOrganizationId?: number;
  selectedProvider?: string;
  selectedAgentName?: string;
}

export type JsonAnswer = (Record<string, unknown> | unknown[]) & RoutingFields;

interface ReadAnswer {
  response: Response;
  text: string;
  trimmed: string;
  html: boolean;
}

async function readAnswer(response: Response): Promise<ReadAnswer> {
  const text = await response.text();
  const trimmed = text.trim();
  const contentType = response.headers.get('content-type') ?? '';
  return { response, text, trimmed, html: /text\/html/i.test(contentType) || looksLikeHtml(trimmed) };
}

const head = (trimmed: string) => trimmed.slice(0, SUMMARY_LIMIT);

function decodeAgentName(raw: string): string {
  try {
    return decodeURIComponent(raw.replace(/\+/g, ' '));
  } catch {
    // A malformed escape: the raw header is still the best name we have.
    return raw;
  }
}

/** Copies the service's routing headers onto an object or array answer. */
export function addRoutingFields(answer: object, headers: Headers): void {
  const target = answer as RoutingFields;
  const agentId = headers.get('x-pelko-selected-agent-id');
  const organizationId = headers.get('x-pelko-selected-organization-id');
  const provider = headers.get('x-pelko-selected-provider');
  const agentName = headers.get('x-pelko-selected-agent-name');
  if (agentId) target.selectedAgentId = Number(agentId);
  if (organizationId) target.selectedOrganizationId = Number(organizationId);
  if (provider) target.selectedProvider = provider;
  if (agentName) target.selectedAgentName = decodeAgentName(agentName);
}

function parseJson(address: string, trimmed: string): unknown {
  try {
    return JSON.parse(trimmed);
  } catch {
    throw new Error(`Invalid JSON response from ${address}. ${head(trimmed)}`);
  }
}

export async function requestJson<T = JsonAnswer>(
  address: string,
  request: JsonRequest = {},
  options: RequestJsonOptions = {},
): Promise<T | null> {
  const headers = new Headers(request.headers);
  const hasBody = request.body !== undefined && request.body !== null;
  if (hasBody && !headers.has('content-type')) headers.set('Content-Type', 'application/json');

  const response = await transport(address, {
    method: request.method ?? 'GET',
    headers,
    body: hasBody ? request.body : undefined,
    signal: request.signal,
  });
  return readJsonAnswer<T>(address, response, options);
}

/** The JSON of a whole answer, or the error a refused or foreign answer is. */
export async function readJsonAnswer<T = JsonAnswer>(
  address: string,
  response: Response,
  options: RequestJsonOptions = {},
): Promise<T | null> {
  const { text, trimmed, html } = await readAnswer(response);

  if (response.status < 200 || response.status > 299) {
    if (response.status === 401 && options.clearAuthOn401 !== false) removeStoredSignIn();
    const body = html
      ? response.status === 504
        ? 'Gateway Timeout'
        : `Unexpected HTML response from ${address}. ${head(trimmed)}`
      : text;
    throw new PelkoApiError({ status: response.status, body, path: address, statusText: response.statusText });
  }
  if (response.status === 204 || !trimmed) return null;
  if (html) {
    throw new Error(
      `Unexpected HTML response from ${address}. This usually means the desktop app reached a web page or auth gateway instead of the API. ${head(trimmed)}`,
    );
  }
  const parsed = parseJson(address, trimmed);
  if (parsed !== null && typeof parsed === 'object') addRoutingFields(parsed, response.headers);
  return parsed as T;
}

/** Sends a request through the installed transport, as it is. */
export function send(address: string, init: RequestInit): Promise<Response> {
  return transport(address, init);
}

async function readPublicAnswer<T>(address: string, response: Response): Promise<T | null> {
  const { text, trimmed, html } = await readAnswer(response);
  if (response.status < 200 || response.status > 299) {
    if (response.status === 504 || (html && matchesGatewayTimeout(trimmed))) {
      throw new PelkoApiError({
        status: response.status,
        body: 'Gateway Timeout',
        path: address,
        statusText: response.statusText,
      });
    }
    const detail = text || response.statusText;
    throw new Error(`HTTP ${response.status}: ${detail}${trimmed ? ` ${head(trimmed)}` : ''}`);
  }
  if (response.status === 204 || !trimmed) return null;
  if (html) throw new Error(`Unexpected HTML response from ${address}. ${head(trimmed)}`);
  return parseJson(address, trimmed) as T;
}

/** GET of a public JSON document; never touches the signed-in state. */
export async function getPublicJson<T = unknown>(address: string): Promise<T | null> {
  return readPublicAnswer<T>(address, await transport(address, { method: 'GET' }));
}

/** The bytes at an account service address, fetched with the session (attachment images). */
export async function getBlob(address: string): Promise<Blob> {
  const response = await transport(address, { method: 'GET' });
  if (response.status < 200 || response.status > 299) throw new Error(`HTTP ${response.status}: ${address}`);
  return response.blob();
}

/** A multipart request; the transport sets the multipart content type and boundary. */
export async function uploadForm<T = unknown>(
  address: string,
  form: FormData,
  method = 'POST',
): Promise<T | null> {
  return readPublicAnswer<T>(address, await transport(address, { method, body: form }));
}
