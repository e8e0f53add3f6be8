import { describe, expect, it, vi } from 'vitest';
import { deferredInstance } from './deferredInstance';

const counter = () => {
  const seen: string[] = [];
  return { seen, create: () => ({ note: (text: string) => seen.push(text) }) };
};

describe('an instance whose module loads on first use', () => {
  it('runs the calls made while it loads in their order, and later ones at once', async () => {
    const { seen, create } = counter();
    let arrive!: (module: object) => void;
    const importer = vi.fn(() => new Promise<object>((resolve) => (arrive = resolve)));
    const instance = deferredInstance('deferred-order', importer, create, vi.fn());

    instance.run((it) => it.note('first'));
    instance.run((it) => it.note('second'));
    const ready = instance.ready();
    await Promise.resolve();
    expect(seen).toEqual([]);

    arrive({});
    (await ready).note('third');
    expect(seen).toEqual(['first', 'second', 'third']);
    instance.run((it) => it.note('fourth'));
    expect(seen).toEqual(['first', 'second', 'third', 'fourth']);
    expect(importer).toHaveBeenCalledTimes(1);
  });

  it('drops the calls of a failed load, reports it, and loads again on the next call', async () => {
    const { seen, create } = counter();
    const failure = new Error('offline');
    const importer = vi.fn<() => Promise<object>>().mockRejectedValueOnce(failure).mockResolvedValue({});
    const logFailure = vi.fn();
    const instance = deferredInstance('deferred-retry', importer, create, logFailure);

    instance.run((it) => it.note('lost'));
    await expect(instance.ready()).rejects.toBe(failure);
    expect(logFailure).toHaveBeenCalledWith(failure);

    instance.run((it) => it.note('kept'));
    await instance.ready();
    expect(seen).toEqual(['kept']);
    expect(importer).toHaveBeenCalledTimes(2);
  });
});
