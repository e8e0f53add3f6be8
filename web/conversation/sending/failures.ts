// The answer a failed request leaves in the chat.
import { describeError, isQuotaError } from '../../account/apiError';

export const FALLBACK_NEW_CHAT = 'Failed to get AI response.';
export const FALLBACK_FOLLOW_UP = 'Failed to send message';
export const FALLBACK_RESUME = 'Failed to resume the interrupted response.';
export const EMPTY_ANSWER = 'Assistant returned empty response.';

export interface FailureAnswer {
  text: string;
  kind: 'text' | 'paywall';
  quota: boolean;
}

export function failureAnswer(error: unknown, fallback: string, translate: (phrase: string) => string): FailureAnswer {
  const quota = isQuotaError(error);
  return { text: describeError(error, fallback, translate), kind: quota ? 'paywall' : 'text', quota };
}

const PAYWALL_TEXT = /reply limit has been reached|лимит ответов/i;

/** An answer drawn as the pricing card: a quota refusal, or its text. */
export function rendersAsPaywall(message: { kind?: string | null; text?: string }): boolean {
  return message.kind === 'paywall' || PAYWALL_TEXT.test(message.text ?? '');
}
