// The stored copy of the sign-in record, {user: {...}}. The account service
// keeps the real signed-in state in its cookies; this copy only lets a
// returning user see his name before the status read answers.

export const SIGN_IN_STORAGE_KEY = 'pelko:auth:session:v1';

function localStorageOrNull(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

export function removeStoredSignIn(storage: Storage | null = localStorageOrNull()): void {
  try {
    storage?.removeItem(SIGN_IN_STORAGE_KEY);
  } catch {
    // Storage refused: nothing stored that we could remove.
  }
}
