import { useCallback, useSyncExternalStore } from 'react';
import type { AccountState } from '../../../account/accountStore';

export interface AccountStateSource {
  get(): AccountState;
  subscribe(listener: () => void): () => void;
}

/** The account record as of this render. */
export function useAccountSnapshot(store: AccountStateSource): AccountState {
  const get = useCallback(() => store.get(), [store]);
  return useSyncExternalStore(store.subscribe, get, get);
}
