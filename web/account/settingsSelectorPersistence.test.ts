import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { answeredSelectorCode, createSelectorPersistence, SELECTOR_PERSIST_DELAY_MS } from './settingsSelectorPersistence';

describe('main selector persistence', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  const setup = (put = vi.fn(async (_write: unknown): Promise<unknown> => ({ mainSelectorAgentId: -2 }))) => {
    const persisted: unknown[] = [];
    const failures: unknown[] = [];
    const persistence = createSelectorPersistence({
      timers: { setTimeout: (f, ms) => setTimeout(f, ms), clearTimeout: (h) => clearTimeout(h as number) },
      put,
      onPersisted: (write, answer) => persisted.push([write.key, answer]),
      onFailure: (error) => failures.push(error),
    });
    return { persistence, put, persisted, failures };
  };

  it('writes 500 ms after the last change, once', async () => {
    const { persistence, put, persisted } = setup();
    persistence.schedule({ organizationId: 1, code: -1, key: '1:-1' });
    await vi.advanceTimersByTimeAsync(300);
    persistence.schedule({ organizationId: 1, code: -2, key: '1:-2' });
    await vi.advanceTimersByTimeAsync(SELECTOR_PERSIST_DELAY_MS - 1);
    expect(put).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(put.mock.calls).toEqual([[{ organizationId: 1, code: -2, key: '1:-2' }]]);
    expect(persisted).toEqual([['1:-2', { mainSelectorAgentId: -2 }]]);
  });

  it('drops a cancelled write and reports a failed one', async () => {
    const { persistence, put, failures } = setup(vi.fn(async () => Promise.reject(new Error('HTTP 500'))));
    persistence.schedule({ organizationId: 1, code: 5, key: '1:5' });
    persistence.cancel();
    await vi.advanceTimersByTimeAsync(1000);
    expect(put).not.toHaveBeenCalled();
    persistence.schedule({ organizationId: 1, code: 5, key: '1:5' });
    await vi.advanceTimersByTimeAsync(500);
    expect(failures).toHaveLength(1);
  });

  it('takes the answered code, else the sent one', () => {
    expect(answeredSelectorCode({ mainSelectorAgentId: 8 }, 5)).toBe(8);
    expect(answeredSelectorCode({ mainSelectorAgentId: null }, 5)).toBe(5);
    expect(answeredSelectorCode(null, 5)).toBe(5);
  });
});
