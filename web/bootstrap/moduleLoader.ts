// The one loader for every on-demand module. Each use site passes its own
// `() => import('...')` so that the bundler splits the module and wraps the
// import with its dependency preloading. That wrapper raises the cancelable
// "vite:preloadError" event (payload: the error) for every stylesheet or
// module it fails to fetch; a listener that cancels it turns the failure into
// a module that resolves to undefined, otherwise the error propagates here.

export const PRELOAD_ERROR_EVENT = 'vite:preloadError';

const loaded = new Map<string, Promise<unknown>>();

/**
 * Loads the named on-demand module once. Resolves with undefined when the load
 * failed and the failure was swallowed by the recovery listener; a rejected
 * load is forgotten so a later call can try again.
 */
export function loadModule<T>(name: string, importer: () => Promise<T>): Promise<T | undefined> {
  const existing = loaded.get(name) as Promise<T | undefined> | undefined;
  if (existing) return existing;
  const pending = Promise.resolve()
    .then(importer)
    .then((mod) => (mod ?? undefined) as T | undefined);
  loaded.set(name, pending);
  pending.then(
    (mod) => {
      if (mod === undefined) loaded.delete(name);
    },
    () => loaded.delete(name),
  );
  return pending;
}
