// Which failures are cancellations: a stopped request ends silently, never as
// an error answer or toast. The decision reads the failure's kind; wording is
// consulted only for failures that carry neither a kind nor an HTTP status
// (older hosts reject with a bare text).

const LEGACY_CANCEL_TEXT = /abort|cancell?ed/i;

function fieldOf(error: unknown, field: 'name' | 'kind' | 'status' | 'message'): unknown {
  return error !== null && typeof error === 'object' ? (error as Record<string, unknown>)[field] : undefined;
}

export function isCancellation(error: unknown): boolean {
  if (!error) return false;
  if (fieldOf(error, 'name') === 'AbortError') return true;
  const kind = fieldOf(error, 'kind');
  if (typeof kind === 'string') return kind === 'cancelled';
  // The service answered: whatever its text says, nothing was cancelled here.
  if (typeof fieldOf(error, 'status') === 'number') return false;
  const message = typeof error === 'string' ? error : fieldOf(error, 'message');
  return typeof message === 'string' && LEGACY_CANCEL_TEXT.test(message);
}
