import { describe, expect, it, vi } from 'vitest';
import { createConfigurationRefresh } from './configurationRefresh';

describe('configuration refresh', () => {
  it('reads again only after the interval, once at a time, and goes on after a failed read', async () => {
    let clock = 0;
    let finish: () => void = () => {};
    const reload = vi.fn(() => new Promise<void>((resolve) => (finish = resolve)));
    const refresh = createConfigurationRefresh(reload, () => clock, 15_000);

    clock = 14_999;
    await refresh.request();
    expect(reload).not.toHaveBeenCalled();

    clock = 15_000;
    const first = refresh.request();
    const second = refresh.request();
    expect(reload).toHaveBeenCalledTimes(1);
    expect(second).toBe(first);
    clock = 20_000;
    finish();
    await first;

    // The interval counts from the end of the last read.
    clock = 34_999;
    await refresh.request();
    expect(reload).toHaveBeenCalledTimes(1);

    reload.mockImplementationOnce(() => Promise.reject(new Error('offline')));
    clock = 35_000;
    await expect(refresh.request()).resolves.toBeUndefined();
    clock = 50_000;
    void refresh.request();
    expect(reload).toHaveBeenCalledTimes(3);
  });
});
