import { useSyncExternalStore } from 'react';
import type { ValueStore } from './valueStore';

export function useStoreValue<T>(store: ValueStore<T>): T {
  return useSyncExternalStore(store.subscribe, store.get, store.get);
}
