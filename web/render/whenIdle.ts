// Work for the page's idle time, where the engine tells it; answers the cancel function.

/**
 * Runs `work` once the page is idle, and at the latest after `timeoutMs`.
 * Without idle callbacks it runs after `fallbackMs`.
 */
export function whenIdle(work: () => void, timeoutMs: number, fallbackMs: number): () => void {
  if (typeof requestIdleCallback === 'function') {
    const id = requestIdleCallback(work, { timeout: timeoutMs });
    return () => cancelIdleCallback(id);
  }
  const id = setTimeout(work, fallbackMs);
  return () => clearTimeout(id);
}
