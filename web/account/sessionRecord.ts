// The stored copy of the sign-in record, {user: {...}}. The account service
// keeps the real signed-in state in its cookies; this copy only lets a
// returning user see his name before the status read answers.

export const SIGN_IN_STORAGE_KEY = 'pelko:auth:session:v1';

export interface SignInUser {
  id: number | string;
  displayName?: string;
  email?: string;
  [field: string]: unknown;
}

export interface SignInRecord {
  user: SignInUser;
}

export type SignInStorage = Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;

export function localStorageOrNull(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

/** A user record as the service sends it: an object with an id. Anything else is no user. */
export function asSignInUser(value: unknown): SignInUser | null {
  if (!value || typeof value !== 'object' || Array.isArray(value)) return null;
  const id = (value as { id?: unknown }).id;
  if (typeof id === 'number' ? !Number.isFinite(id) : typeof id !== 'string' || id.trim() === '') return null;
  return value as SignInUser;
}

/** The trimmed text of the user's id; empty for a guest. Scopes every per-account key. */
export function userIdText(record: SignInRecord | null | undefined): string {
  const id = record?.user?.id;
  return id === undefined || id === null ? '' : String(id).trim();
}

/** The name the interface shows: display name, else e-mail. */
export function shownName(record: SignInRecord | null | undefined): string {
  const user = record?.user;
  const name = typeof user?.displayName === 'string' ? user.displayName.trim() : '';
  if (name) return name;
  return typeof user?.email === 'string' ? user.email.trim() : '';
}

export function readStoredSignIn(storage: Pick<Storage, 'getItem'> | null = localStorageOrNull()): SignInRecord | null {
  try {
    const raw = storage?.getItem(SIGN_IN_STORAGE_KEY);
    if (!raw) return null;
    const parsed = JSON.parse(raw) as { user?: unknown } | null;
    const user = asSignInUser(parsed?.user);
    return user ? { user } : null;
  } catch {
    // Unreadable storage or a damaged value both mean: nothing stored.
    return null;
  }
}

export function writeStoredSignIn(record: SignInRecord, storage: Pick<Storage, 'setItem'> | null = localStorageOrNull()): void {
  try {
    storage?.setItem(SIGN_IN_STORAGE_KEY, JSON.stringify(record));
  } catch (error) {
    // The running page stays signed in; only the next start shows no name first.
    console.warn('[Pelko] Failed to store the sign-in record:', error);
  }
}

export function removeStoredSignIn(storage: Pick<Storage, 'removeItem'> | null = localStorageOrNull()): void {
  try {
    storage?.removeItem(SIGN_IN_STORAGE_KEY);
  } catch {
    // Storage refused: nothing stored that we could remove.
  }
}
