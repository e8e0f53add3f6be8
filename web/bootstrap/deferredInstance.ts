// An object whose code is an on-demand module: created on its first use.
// Calls without a result that come while the module loads run afterwards,
// in the order they came; a failed load drops them and the next call tries
// again.
import { loadModule } from './moduleLoader';

export interface DeferredInstance<T> {
  /** Runs now when the instance exists, else right after it is created. */
  run(action: (instance: T) => void): void;
  /** The instance, created first if need be; rejects when its module fails to load. */
  ready(): Promise<T>;
}

export function deferredInstance<M, T>(
  name: string,
  importer: () => Promise<M>,
  create: (module: M) => T,
  logFailure: (error: unknown) => void,
): DeferredInstance<T> {
  let instance: T | null = null;
  let pending: Promise<T> | null = null;
  // The actions asked for before the instance existed; null once they ran.
  let waiting: Array<(instance: T) => void> | null = [];

  const load = (): Promise<T> => {
    if (pending) return pending;
    const loading = loadModule(name, importer).then((module) => {
      if (module === undefined) throw new Error(`The ${name} module did not load`);
      const created = (instance ??= create(module));
      const queued = waiting ?? [];
      waiting = null;
      for (const action of queued) action(created);
      return created;
    });
    loading.catch((error: unknown) => {
      if (waiting) waiting = [];
      if (pending === loading) pending = null;
      logFailure(error);
    });
    pending = loading;
    return loading;
  };

  return {
    run(action) {
      if (instance !== null && waiting === null) {
        action(instance);
        return;
      }
      waiting?.push(action);
      load().catch(() => {});
    },
    ready: () => (instance !== null && waiting === null ? Promise.resolve(instance) : load()),
  };
}
