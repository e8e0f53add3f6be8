import { describe, expect, it } from 'vitest';
import {
  recoverFromPreloadError,
  RECOVERY_STORAGE_KEY,
  type RecoveryEnvironment,
  type RecoveryStorage,
} from './bundleRecovery';
import { isRetiredHost } from './retiredDomain';

function page(start: number, storage: RecoveryStorage | null = memoryStorage()) {
  let now = start;
  const reloads: string[] = [];
  const env: RecoveryEnvironment = {
    now: () => now,
    storage,
    location: {
      href: 'pelko://localhost/index.html?lang=en',
      replace(url) {
        reloads.push(url);
        // The reloaded page keeps the address and the session storage.
        env.location.href = url;
      },
    },
  };
  const fail = (payload: unknown) => {
    let cancelled = false;
    const outcome = recoverFromPreloadError({ payload, preventDefault: () => (cancelled = true) }, env);
    return { outcome, cancelled };
  };
  return { env, reloads, fail, advance: (ms: number) => (now += ms) };
}

function memoryStorage(): RecoveryStorage & { data: Map<string, string> } {
  const data = new Map<string, string>();
  return { data, getItem: (k) => data.get(k) ?? null, setItem: (k, v) => void data.set(k, v) };
}

const moduleError = new TypeError('Failed to fetch dynamically imported module: pelko://localhost/assets/DesktopApp-x.js');

describe('bundle recovery', () => {
  it('reloads once for two module failures 10 seconds apart', () => {
    const storage = memoryStorage();
    const p = page(1_000_000, storage);
    expect(p.fail(moduleError)).toEqual({ outcome: 'reloaded', cancelled: true });
    p.advance(10_000);
    expect(p.fail(moduleError)).toEqual({ outcome: 'too-soon', cancelled: true });
    expect(p.reloads).toEqual(['pelko://localhost/index.html?lang=en&pelko_bundle=1000000']);
    expect(storage.data.get(RECOVERY_STORAGE_KEY)).toBe('1000000');
  });

  it('reloads twice for failures 20 seconds apart, overwriting the parameter', () => {
    const p = page(1_000_000);
    p.fail(moduleError);
    p.advance(20_000);
    p.fail('chunk missing');
    expect(p.reloads).toEqual([
      'pelko://localhost/index.html?lang=en&pelko_bundle=1000000',
      'pelko://localhost/index.html?lang=en&pelko_bundle=1020000',
    ]);
  });

  it('skips a failed stylesheet without reloading', () => {
    const p = page(1_000_000);
    const css = new Error('Unable to preload CSS for ./assets/style-abc.css');
    expect(p.fail(css)).toEqual({ outcome: 'stylesheet-skipped', cancelled: true });
    expect(p.reloads).toEqual([]);
  });

  it('still reloads when session storage is unusable', () => {
    const broken: RecoveryStorage = {
      getItem: () => {
        throw new Error('denied');
      },
      setItem: () => {
        throw new Error('denied');
      },
    };
    for (const storage of [broken, null]) {
      const p = page(50_000, storage);
      expect(p.fail(undefined).outcome).toBe('reloaded');
      expect(p.reloads).toHaveLength(1);
    }
  });

  it('treats an unreadable stored time as no earlier reload', () => {
    const storage = memoryStorage();
    storage.data.set(RECOVERY_STORAGE_KEY, 'garbage');
    expect(page(1_000_000, storage).fail(moduleError).outcome).toBe('reloaded');
  });
});

describe('isRetiredHost', () => {
  it.each([
    ['pelko-legacy.example', true],
    ['WWW.Pelko-Legacy.Example', true],
    ['pelko-legacy.example.', true],
    ['app.pelko-legacy.example', false],
    ['localhost', false],
    ['pelko-legacy.example.evil.example', false],
  ])('%s → %s', (host, retired) => {
    expect(isRetiredHost(host, 'pelko-legacy.example')).toBe(retired);
  });

  it('never matches when no retired domain is configured', () => {
    expect(isRetiredHost('www.', '')).toBe(false);
  });
});
