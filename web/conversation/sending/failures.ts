// The answer a failed request leaves in the chat.
import { describeError, quotaMessage } from '../../account/apiError';

export const FALLBACK_NEW_CHAT = 'Failed to get AI response.';
export const FALLBACK_FOLLOW_UP = 'Failed to send message';
export const FALLBACK_RESUME = 'Failed to resume the interrupted response.';
export const EMPTY_ANSWER = 'Assistant returned empty response.';

export interface FailureAnswer {
  text: string;
  kind: 'text' | 'paywall';
  quota: boolean;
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

export function failureAnswer(error: unknown, fallback: string, translate: (phrase: string) => string): FailureAnswer {
  const quota = isQuotaRefusal(error);
  const text = quota ? quotaMessage(error) : describeError(error, fallback, translate);
  return { text, kind: quota ? 'paywall' : 'text', quota };
}

// Older stored answers carry only their text; the refusal's sentence still marks them.
const PAYWALL_TEXT = /reply limit has been reached|лимит ответов/i;

/** An answer drawn as the pricing card: a quota refusal, or its text. */
export function rendersAsPaywall(message: { kind?: string | null; text?: string }): boolean {
  return message.kind === 'paywall' || PAYWALL_TEXT.test(message.text ?? '');
}
