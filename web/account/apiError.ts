// The error record of a failed account service answer and the classifiers that
// sort failures into the few cases the interface reacts to.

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

function messageOf(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (error && typeof error === 'object' && typeof (error as Error).message === 'string') {
    return (error as Error).message;
  }
  return String(error);
}

function isPelkoApiError(error: unknown): error is PelkoApiError {
  return error instanceof PelkoApiError;
}

export function isAuthError(error: unknown): boolean {
  if (isPelkoApiError(error)) return error.status === 401 || error.status === 403;
  const message = messageOf(error);
  return /HTTP\s+(401|403)\b/.test(message) || /"status"\s*:\s*(401|403)\b/.test(message);
}

export function isSecondFactorRequired(error: unknown): boolean {
  if (isPelkoApiError(error)) return error.status === 428;
  const message = messageOf(error);
  return /HTTP\s+428\b/.test(message) || /"status"\s*:\s*428\b/.test(message);
}

export function isQuotaError(error: unknown): boolean {
  if (isPelkoApiError(error)) {
    if (error.status !== 429) return false;
    const fields = errorFields(error.data);
    if (fields.code === 'quota' || fields.type === 'insufficient_quota') return true;
    const text = typeof fields.message === 'string' && fields.message !== '' ? fields.message : error.body;
    return /reply limit|quota/i.test(text);
  }
  const message = messageOf(error);
  return message.includes('HTTP 429') && /reply limit|quota|insufficient_quota/i.test(message);
}

export function isGatewayTimeout(error: unknown): boolean {
  if (isPelkoApiError(error)) return error.status === 504;
  return /HTTP 504|gateway timeout/i.test(messageOf(error));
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

/** The one text the interface shows for a failed request. */
export function describeError(error: unknown, fallback: string, translate: Translate = (t) => t): string {
  if (isQuotaError(error)) return quotaMessage(error);
  if (isGatewayTimeout(error)) return translate(gatewayTimeoutMessage());
  if (isAuthError(error)) return translate('Please log in again to continue.');
  if (error instanceof Error) return error.message;
  return translate(fallback);
}
