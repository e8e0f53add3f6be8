// A small store of one record that is replaced whole, read by views through
// useSyncExternalStore and by logic through get().

export interface ValueStore<T> {
  get(): T;
  /** Replaces the record with `patch` merged over a copy of it. */
  update(patch: Partial<T> | ((current: T) => Partial<T>)): void;
  subscribe(listener: () => void): () => void;
}

export function createValueStore<T extends object>(initial: T): ValueStore<T> {
  let value = initial;
  const listeners = new Set<() => void>();
  return {
    get: () => value,
    update(patch) {
      const change = typeof patch === 'function' ? patch(value) : patch;
      value = { ...value, ...change };
      for (const listener of [...listeners]) listener();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}
