// The answer a failed request leaves in the chat: one sentence that says what
// happened and what to do, chosen by the service's error code (never by its
// wording), with the facts behind it kept apart for a details view.
import { describeError, isGatewayTimeout, PelkoApiError, quotaMessage, serviceErrorCode, serviceErrorDetails, transportFailureKind } from '../../account/apiError';
import type { MessageFailure } from '../chats/types';

export const FALLBACK_NEW_CHAT = 'Failed to get AI response.';
export const FALLBACK_FOLLOW_UP = 'Failed to send message';
export const FALLBACK_RESUME = 'Failed to resume the interrupted response.';
export const EMPTY_ANSWER = 'Assistant returned empty response.';

export interface FailureAnswer {
  text: string;
  kind: 'text' | 'paywall';
  quota: boolean;
  /** What failed, kept with the answer it leaves. */
  failure?: MessageFailure;
}

/** The `{error: {code, type}}` record of a refused request, read from its parsed body. */
function refusalFields(error: unknown): { code?: unknown; type?: unknown } {
  const data = error !== null && typeof error === 'object' ? (error as { data?: unknown }).data : undefined;
  const inner = data !== null && typeof data === 'object' ? (data as { error?: unknown }).error : undefined;
  return inner !== null && typeof inner === 'object' ? (inner as { code?: unknown; type?: unknown }) : {};
}

/** The service refused for lack of replies: told by its error code, never by its wording. */
export function isQuotaRefusal(error: unknown): boolean {
  const { code, type } = refusalFields(error);
  return code === 'quota' || type === 'insufficient_quota';
}

/** A model provider's failure, by the service's code: the sentence shown, with {agent} for the agent's name. */
export const PROVIDER_FAILURE_SENTENCES: Readonly<Record<string, string>> = {
  provider_key_refused: 'The model provider refused the API key of agent {agent}; ask your administrator to check it.',
  provider_unreachable: 'The model provider of agent {agent} cannot be reached; try again later, or ask your administrator to check its address.',
  upstream_error: 'The model provider of agent {agent} failed to answer; try again in a moment.',
  provider_quota: 'The model provider of agent {agent} has reached its rate limit or quota; wait a little and try again, or ask your administrator to raise it.',
  provider_timeout: 'The model provider of agent {agent} did not answer in time; try again, perhaps with a shorter question.',
  provider_first_byte_timeout: 'The model provider of agent {agent} did not start its answer in time; it may be busy or loading the model, so try again in a moment.',
  provider_missing: 'Agent {agent} has no model provider set up; ask your administrator to configure it.',
};

/** The account service itself could not be reached (the bridge's transport kinds). */
export const SERVICE_UNREACHABLE = 'The account service cannot be reached; check your internet connection and try again.';
const UNREACHABLE_KINDS: ReadonlySet<string> = new Set(['connect', 'dns', 'tls', 'io', 'too_many_redirects']);
/** Code kept with a failure of the transport, in the message's details. */
export const TRANSPORT_CODE = 'transport';

type Translate = (phrase: string, values?: Record<string, unknown>) => string;

/** The failure's facts, as the message keeps them. */
function failureOf(error: unknown, code: string, agentName: string | null): MessageFailure {
  const details = serviceErrorDetails(error);
  const failure: MessageFailure = { code };
  const agent = details.agentName ?? agentName;
  if (agent) failure.agentName = agent;
  if (error instanceof PelkoApiError) failure.status = error.status;
  if (details.providerStatus !== undefined) failure.providerStatus = details.providerStatus;
  if (details.providerMessage !== undefined) failure.providerMessage = details.providerMessage;
  if (details.reason !== undefined) failure.reason = details.reason;
  return failure;
}

export interface FailureOptions {
  /** The agent the request was for, when the service does not name it. */
  agentName?: string | null;
}

/**
 * The answer a failed request leaves: a quota refusal as the pricing card; a
 * provider's failure, or the service out of reach, as its sentence; anything
 * else as the standard failure text, which never shows a raw body.
 */
export function failureAnswer(error: unknown, fallback: string, translate: Translate, options: FailureOptions = {}): FailureAnswer {
  if (isQuotaRefusal(error)) {
    const failure: MessageFailure = { code: 'quota' };
    if (error instanceof PelkoApiError) failure.status = error.status;
    return { text: quotaMessage(error), kind: 'paywall', quota: true, failure };
  }
  const code = serviceErrorCode(error);
  const agentName = options.agentName?.trim() || null;
  if (code !== undefined && Object.hasOwn(PROVIDER_FAILURE_SENTENCES, code)) {
    const failure = failureOf(error, code, agentName);
    const agent = failure.agentName ?? translate('this agent');
    return { text: translate(PROVIDER_FAILURE_SENTENCES[code], { agent }), kind: 'text', quota: false, failure };
  }
  const kind = transportFailureKind(error);
  if (kind !== undefined && UNREACHABLE_KINDS.has(kind)) {
    const failure: MessageFailure = { code: TRANSPORT_CODE, transportKind: kind };
    if (error instanceof Error && error.message) failure.providerMessage = error.message;
    return { text: translate(SERVICE_UNREACHABLE), kind: 'text', quota: false, failure };
  }
  const text = describeError(error, fallback, translate);
  const failure: MessageFailure = { code: code ?? (isGatewayTimeout(error) ? 'gateway_timeout' : kind ?? 'unknown') };
  if (error instanceof PelkoApiError) failure.status = error.status;
  return { text, kind: 'text', quota: false, failure };
}

// Older stored answers carry only their text; the refusal's sentence still marks them.
const PAYWALL_TEXT = /reply limit has been reached|лимит ответов/i;

/** An answer drawn as the pricing card: a quota refusal, or its text. */
export function rendersAsPaywall(message: { kind?: string | null; text?: string }): boolean {
  return message.kind === 'paywall' || PAYWALL_TEXT.test(message.text ?? '');
}

/** The answer a failed request left: shown as an error, never sent to a model as what the agent said. */
export function isFailedAnswer(message: { role: string; status?: string | null; failure?: unknown }): boolean {
  return message.role === 'assistant' && (message.status === 'error' || !!message.failure);
}
