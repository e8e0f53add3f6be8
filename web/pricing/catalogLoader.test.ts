import { describe, expect, it, vi } from 'vitest';
import { builtInCatalog, createProviderIconCache, loadModelCatalog } from './catalogLoader';
import { providerIconsFrom } from './catalogModel';

const remote = { data: [{ modelId: 'm1', title: 'One', provider: 'OpenAI', iconUrl: 'https://cdn.example/o.svg' }] };

describe('loadModelCatalog', () => {
  it('uses the service catalog when it lists models', async () => {
    const rows = vi.fn(async () => []);
    const catalog = await loadModelCatalog(async () => remote, rows);
    expect(catalog.map((m) => m.id)).toEqual(['m1']);
    expect(rows).not.toHaveBeenCalled();
  });

  it.each([
    ['a failed read', () => Promise.reject(new Error('HTTP 401: nope'))],
    ['an empty catalog', () => Promise.resolve({ data: [] })],
    ['no content', () => Promise.resolve(null)],
  ])('falls back to the built-in copy after %s', async (_name, request) => {
    const catalog = await loadModelCatalog(request);
    expect(catalog).toHaveLength(23);
    expect(catalog).toEqual(await builtInCatalog());
  });
});

describe('provider icon cache', () => {
  it('shares one request between concurrent callers and keeps a non-empty map', async () => {
    let answer!: (value: unknown) => void;
    const request = vi.fn(() => new Promise((resolve) => (answer = resolve)));
    const cache = createProviderIconCache(request, providerIconsFrom);
    const first = cache.load();
    const second = cache.load();
    answer(remote);
    expect(await first).toEqual({ openai: 'https://cdn.example/o.svg' });
    expect(await second).toBe(await first);
    expect(await cache.load()).toBe(await first);
    expect(request).toHaveBeenCalledTimes(1);
    expect(request).toHaveBeenCalledWith({ clearAuthOn401: false });
  });

  it('asks again after an empty map or a failure', async () => {
    const request = vi
      .fn<() => Promise<unknown>>()
      .mockRejectedValueOnce(new Error('offline'))
      .mockResolvedValueOnce({ data: [] })
      .mockResolvedValueOnce(remote);
    const cache = createProviderIconCache(request, providerIconsFrom);
    expect(await cache.load()).toEqual({});
    expect(await cache.load()).toEqual({});
    expect(cache.cached()).toBeNull();
    expect(await cache.load()).toEqual({ openai: 'https://cdn.example/o.svg' });
    expect(request).toHaveBeenCalledTimes(3);
  });
});
