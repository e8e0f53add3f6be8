// Writes the main selector to the project's settings record after a quiet
// time, so a run of quick changes costs one request.

export const SELECTOR_PERSIST_DELAY_MS = 500;

export interface Timers {
  setTimeout(callback: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

export interface SelectorWrite {
  organizationId: number;
  code: number;
  key: string;
}

export interface SelectorPersistence {
  /** Replaces any pending write with this one. */
  schedule(write: SelectorWrite): void;
  cancel(): void;
}

export function createSelectorPersistence(options: {
  timers: Timers;
  put(write: SelectorWrite): Promise<unknown>;
  onPersisted(write: SelectorWrite, answer: unknown): void;
  onFailure(error: unknown): void;
}): SelectorPersistence {
  let pending: unknown = null;
  const cancel = () => {
    if (pending !== null) options.timers.clearTimeout(pending);
    pending = null;
  };
  return {
    cancel,
    schedule(write) {
      cancel();
      pending = options.timers.setTimeout(() => {
        pending = null;
        options.put(write).then(
          (answer) => options.onPersisted(write, answer),
          (error: unknown) => options.onFailure(error),
        );
      }, SELECTOR_PERSIST_DELAY_MS);
    },
  };
}

/** The stored code the answer confirms, else the one that was sent. */
export function answeredSelectorCode(answer: unknown, sent: number): number {
  const value = answer && typeof answer === 'object' ? (answer as { mainSelectorAgentId?: unknown }).mainSelectorAgentId : undefined;
  return typeof value === 'number' && Number.isFinite(value) ? value : sent;
}
