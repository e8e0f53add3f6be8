// Two page-local switches kept as the texts "true" and "false".

export const MUTED_KEY = 'isMuted';
export const LISTENABLE_KEY = 'makingListenable';

export type LocalFlagKey = typeof MUTED_KEY | typeof LISTENABLE_KEY;

export type FlagStorage = Pick<Storage, 'getItem' | 'setItem'>;

export function readLocalFlag(storage: FlagStorage | null | undefined, key: LocalFlagKey): boolean {
  try {
    return storage?.getItem(key) === 'true';
  } catch {
    return false;
  }
}

export function writeLocalFlag(storage: FlagStorage | null | undefined, key: LocalFlagKey, value: boolean): void {
  try {
    storage?.setItem(key, value ? 'true' : 'false');
  } catch (error) {
    // The switch still holds for this page; only the next start forgets it.
    console.warn('[CommandInput] Failed to store a local setting:', error);
  }
}
