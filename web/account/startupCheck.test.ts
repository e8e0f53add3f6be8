import { describe, expect, it, vi } from 'vitest';
import { SIGN_IN_STORAGE_KEY } from './sessionRecord';
import { createSignInSession } from './signInSession';
import { apiFailure, fakeAuthApi } from './signInTesting.testing';
import { runStartupCheck, type StartupCheckEnvironment } from './startupCheck';
import type { AuthApi } from './authApi';

const TOKEN = '0f8fad5b-d9cb-469f-a165-70867728950e';
const ada = { id: 1, displayName: 'Ada' };
const bob = { id: 2, displayName: 'Bob' };

function memoryStorage(initial: Record<string, string> = {}) {
  const map = new Map(Object.entries(initial));
  return {
    map,
    getItem: (key: string) => map.get(key) ?? null,
    setItem: (key: string, value: string) => void map.set(key, value),
    removeItem: (key: string) => void map.delete(key),
  };
}

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

function harness(api: Partial<AuthApi>, href = 'http://page.test/app', stored?: object) {
  const storage = memoryStorage(stored ? { [SIGN_IN_STORAGE_KEY]: JSON.stringify(stored) } : {});
  const session = createSignInSession(storage);
  let address = href;
  const logged: string[] = [];
  const env: StartupCheckEnvironment = {
    api: fakeAuthApi(api),
    session,
    href: () => address,
    telegramStartParam: () => null,
    replaceAddress: (next) => {
      address = next;
    },
    onHandoffSignedIn: vi.fn(),
    logError: (message) => logged.push(message),
  };
  return { env, session, storage, logged, address: () => address };
}

describe('start-up check', () => {
  it('shows the stored name at once, then signs out when the status read fails', async () => {
    const status = deferred<null>();
    const h = harness({ status: () => status.promise }, 'http://page.test/', { user: ada });
    expect(h.session.get().record?.user.displayName).toBe('Ada');
    const check = runStartupCheck(h.env);
    status.reject(new TypeError('network down'));
    expect(await check).toBe('guest');
    expect(h.session.get()).toMatchObject({ record: null, checked: true });
    expect(h.storage.map.has(SIGN_IN_STORAGE_KEY)).toBe(false);
  });

  it('never lets an older check overwrite a newer sign-in', async () => {
    const status = deferred<typeof ada | null>();
    const h = harness({ status: () => status.promise });
    const check = runStartupCheck(h.env);
    // The user signs in while the status read is still out.
    h.session.beginAttempt();
    h.session.signIn({ user: bob });
    status.resolve(null);
    expect(await check).toBe('superseded');
    expect(h.session.get().record?.user).toEqual(bob);
    expect(JSON.parse(h.storage.map.get(SIGN_IN_STORAGE_KEY)!)).toEqual({ user: bob });

    // Nor an older positive answer.
    const later = deferred<typeof ada | null>();
    const h2 = harness({ status: () => later.promise });
    const check2 = runStartupCheck(h2.env);
    h2.session.beginAttempt();
    h2.session.signIn({ user: bob });
    later.resolve(ada);
    await check2;
    expect(h2.session.get().record?.user).toEqual(bob);
  });

  it('signs in with a valid hand-off token and removes both parameters', async () => {
    const consumeHandoff = vi.fn(async () => ada);
    const h = harness(
      { consumeHandoff },
      `http://page.test/app?lang=de&authHandoff=bogus&sessionHandoff=pelkoAuth_${TOKEN.toUpperCase()}#x`,
    );
    expect(await runStartupCheck(h.env)).toBe('handoff');
    expect(consumeHandoff).toHaveBeenCalledWith(TOKEN.toUpperCase());
    expect(h.address()).toBe('http://page.test/app?lang=de#x');
    expect(h.env.api.status).not.toHaveBeenCalled();
    expect(h.env.onHandoffSignedIn).toHaveBeenCalled();
    expect(h.session.get()).toMatchObject({ record: { user: ada }, checked: true });
  });

  it('removes a valid token even when it is refused, logs, and reads the status', async () => {
    const h = harness(
      { consumeHandoff: vi.fn().mockRejectedValue(apiFailure(410)), status: vi.fn(async () => ada) },
      `http://page.test/?authHandoff=${TOKEN}`,
    );
    expect(await runStartupCheck(h.env)).toBe('signed-in');
    expect(h.address()).toBe('http://page.test/');
    expect(h.logged).toEqual(['[CommandInput] Failed to consume Pelko auth handoff:']);
    expect(h.session.get().record?.user).toEqual(ada);
  });

  it('ignores an invalid token and leaves it in the address', async () => {
    const h = harness({}, 'http://page.test/?authHandoff=not-a-uuid');
    expect(await runStartupCheck(h.env)).toBe('guest');
    expect(h.env.api.consumeHandoff).not.toHaveBeenCalled();
    expect(h.address()).toBe('http://page.test/?authHandoff=not-a-uuid');
  });
});
