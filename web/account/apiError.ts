// The error record of a failed account service answer and the classifiers that
// sort failures into the few cases the interface reacts to: a service answer by
// its status and error code, a transport failure by its kind.

export const SUMMARY_LIMIT = 180;

const GATEWAY_TIMEOUT_PATTERN = /gateway\s*time-?out/i;
const HTML_START_PATTERN = /^(<!doctype\s+html|<html[\s>])/i;

export function looksLikeHtml(trimmedBody: string): boolean {
  return HTML_START_PATTERN.test(trimmedBody);
}

export function matchesGatewayTimeout(text: string): boolean {
  return GATEWAY_TIMEOUT_PATTERN.test(text);
}

/** The short text after "HTTP <status>: " in the error's message. */
export function summarizeFailure(status: number, statusText: string, body: string): string {
  const trimmed = body.trim();
  if (status === 504 || matchesGatewayTimeout(statusText || trimmed)) return 'Gateway Timeout';
  if (looksLikeHtml(trimmed)) return statusText || 'Unexpected HTML response';
  return trimmed || statusText || 'Request failed';
}

function parseJsonOrNull(body: string): unknown {
  if (!body.trim()) return null;
  try {
    return JSON.parse(body);
  } catch {
    return null;
  }
}

export interface PelkoApiErrorInit {
  status: number;
  body: string;
  path: string;
  statusText?: string;
}

export class PelkoApiError extends Error {
  readonly status: number;
  readonly body: string;
  readonly path: string;
  readonly data: unknown;

  constructor({ status, body, path, statusText = '' }: PelkoApiErrorInit) {
    super(`HTTP ${status}: ${summarizeFailure(status, statusText, body).slice(0, SUMMARY_LIMIT)}`);
    this.name = 'PelkoApiError';
    this.status = status;
    this.body = body;
    this.path = path;
    this.data = parseJsonOrNull(body);
  }
}

interface ErrorFields {
  code?: unknown;
  type?: unknown;
  message?: unknown;
}

function errorFields(data: unknown): ErrorFields {
  if (data && typeof data === 'object' && !Array.isArray(data)) {
    const inner = (data as { error?: unknown }).error;
    if (inner && typeof inner === 'object' && !Array.isArray(inner)) return inner as ErrorFields;
  }
  return {};
}

function isPelkoApiError(error: unknown): error is PelkoApiError {
  return error instanceof PelkoApiError;
}

/** The service's own code for a failed answer ("quota", "unauthorized", ...), when it sent one. */
export function serviceErrorCode(error: unknown): string | undefined {
  if (!isPelkoApiError(error)) return undefined;
  const code = errorFields(error.data).code;
  return typeof code === 'string' && code !== '' ? code : undefined;
}

/** What the service tells about a failure apart from its sentence: the agent and its model provider's own answer. */
export interface ServiceErrorDetails {
  agentName?: string;
  providerStatus?: number;
  providerMessage?: string;
  /** The service's own particulars: which limit ran out, where an answer broke off. */
  reason?: string;
}

/** The `details` of the service's error record; fields of the wrong type are left out. */
export function serviceErrorDetails(error: unknown): ServiceErrorDetails {
  if (!isPelkoApiError(error)) return {};
  const details = (errorFields(error.data) as { details?: unknown }).details;
  if (!details || typeof details !== 'object' || Array.isArray(details)) return {};
  const { agentName, providerStatus, providerMessage, reason } = details as Record<string, unknown>;
  const found: ServiceErrorDetails = {};
  if (typeof agentName === 'string' && agentName.trim()) found.agentName = agentName.trim();
  if (typeof providerStatus === 'number' && Number.isInteger(providerStatus) && providerStatus > 0) found.providerStatus = providerStatus;
  if (typeof providerMessage === 'string' && providerMessage.trim()) found.providerMessage = providerMessage.trim();
  if (typeof reason === 'string' && reason.trim()) found.reason = reason.trim();
  return found;
}

/**
 * The kind of a transport failure ("timeout", "connect", ...) as the host's
 * HTTP bridge reports it; read from the value's shape so any carrier fits.
 */
export function transportFailureKind(error: unknown): string | undefined {
  if (isPelkoApiError(error) || !error || typeof error !== 'object') return undefined;
  const kind = (error as { kind?: unknown }).kind;
  return typeof kind === 'string' && kind !== '' ? kind : undefined;
}

/** How each case is recognised on a service answer: its status or its code. */
interface ServiceCase {
  statuses: readonly number[];
  codes: readonly string[];
}

const SERVICE_CASES = {
  auth: { statuses: [401, 403], codes: ['unauthorized', 'forbidden'] },
  secondFactor: { statuses: [428], codes: ['second_factor_required'] },
  gatewayTimeout: { statuses: [504], codes: ['gateway_timeout'] },
} satisfies Record<string, ServiceCase>;

const QUOTA_STATUS = 429;
const QUOTA_CODE = 'quota';
const QUOTA_TYPE = 'insufficient_quota';
/** Transport kinds that mean the same to the user as a gateway time-out. */
const TIMEOUT_KINDS: ReadonlySet<string> = new Set(['timeout']);

function matchesCase(error: PelkoApiError, rule: ServiceCase): boolean {
  const code = serviceErrorCode(error);
  return rule.statuses.includes(error.status) || (code !== undefined && rule.codes.includes(code));
}

/*
 * Errors that are neither a service answer nor a transport failure (a plain
 * "HTTP <status>: ..." error of the public reads, say) carry their status only
 * in their text, so for them the text is read.
 */
function textOf(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (error && typeof error === 'object' && typeof (error as Error).message === 'string') {
    return (error as Error).message;
  }
  return String(error);
}

const TEXT_RULES = {
  auth: [/HTTP\s+(401|403)\b/, /"status"\s*:\s*(401|403)\b/],
  secondFactor: [/HTTP\s+428\b/, /"status"\s*:\s*428\b/],
  gatewayTimeout: [/HTTP 504|gateway timeout/i],
} satisfies Record<keyof typeof SERVICE_CASES, RegExp[]>;

function textMatches(error: unknown, patterns: readonly RegExp[]): boolean {
  const text = textOf(error);
  return patterns.some((pattern) => pattern.test(text));
}

function classify(error: unknown, which: keyof typeof SERVICE_CASES): boolean {
  if (isPelkoApiError(error)) return matchesCase(error, SERVICE_CASES[which]);
  if (transportFailureKind(error) !== undefined) return false;
  return textMatches(error, TEXT_RULES[which]);
}

export function isAuthError(error: unknown): boolean {
  return classify(error, 'auth');
}

export function isSecondFactorRequired(error: unknown): boolean {
  return classify(error, 'secondFactor');
}

export function isGatewayTimeout(error: unknown): boolean {
  const kind = transportFailureKind(error);
  if (kind !== undefined) return TIMEOUT_KINDS.has(kind);
  return classify(error, 'gatewayTimeout');
}

// Answers that do not come from the service itself (a proxy's, say) have no
// code; for them the words "quota" and "reply limit" are the only sign.
const QUOTA_WORDS = /reply limit|quota/i;

export function isQuotaError(error: unknown): boolean {
  if (isPelkoApiError(error)) {
    if (error.status !== QUOTA_STATUS) return false;
    const fields = errorFields(error.data);
    if (fields.code === QUOTA_CODE || fields.type === QUOTA_TYPE) return true;
    const text = typeof fields.message === 'string' && fields.message !== '' ? fields.message : error.body;
    return QUOTA_WORDS.test(text);
  }
  if (transportFailureKind(error) !== undefined) return false;
  const text = textOf(error);
  return text.includes(`HTTP ${QUOTA_STATUS}`) && /reply limit|quota|insufficient_quota/i.test(text);
}

const CANCELLED_KIND = 'cancelled';
const CANCELLED_CODE = 'request_cancelled';
// Failures with neither a kind nor an HTTP status come from hosts that reject
// with a bare text; for them the words are all there is to go by.
const LEGACY_CANCEL_TEXT = /abort|cancell?ed/i;

/** A request the user or the page called off: never shown as a failure. */
export function isCancellation(error: unknown): boolean {
  if (!error) return false;
  if (typeof error === 'object' && (error as { name?: unknown }).name === 'AbortError') return true;
  if (serviceErrorCode(error) === CANCELLED_CODE) return true;
  const kind = transportFailureKind(error);
  if (kind !== undefined) return kind === CANCELLED_KIND;
  // The service answered: whatever its text says, nothing was cancelled here.
  if (isPelkoApiError(error) || typeof (error as { status?: unknown }).status === 'number') return false;
  return LEGACY_CANCEL_TEXT.test(textOf(error));
}

export const DEFAULT_QUOTA_MESSAGE =
  'Sorry, I can\u2019t answer right now \u2014 the reply limit has been reached \u{1F614}';

export function quotaMessage(error: unknown): string {
  if (isPelkoApiError(error)) {
    const message = errorFields(error.data).message;
    if (typeof message === 'string' && message.trim()) {
      return message.replace(/\s*try again later\.?\s*$/i, '').trim();
    }
  }
  return DEFAULT_QUOTA_MESSAGE;
}

export function gatewayTimeoutMessage(): string {
  return 'The request is still running longer than this connection allowed. Your message is saved \u2014 please retry in a minute.';
}

export type Translate = (phrase: string) => string;

/**
 * A service answer's own sentence: the message of its error record. A JSON
 * body without one has nothing fit to show, so the fallback stands in; a body
 * that is not JSON was already summarised into the error's message.
 */
function serviceSentence(error: PelkoApiError): string | null {
  const message = errorFields(error.data).message;
  if (typeof message === 'string' && message.trim()) return message.trim();
  return error.data === null ? error.message : null;
}

/** The one text the interface shows for a failed request; never a raw answer body. */
export function describeError(error: unknown, fallback: string, translate: Translate = (t) => t): string {
  if (isQuotaError(error)) return quotaMessage(error);
  if (isGatewayTimeout(error)) return translate(gatewayTimeoutMessage());
  if (isAuthError(error)) return translate('Please log in again to continue.');
  if (isPelkoApiError(error)) return serviceSentence(error) ?? translate(fallback);
  if (error instanceof Error) return error.message;
  return translate(fallback);
}
