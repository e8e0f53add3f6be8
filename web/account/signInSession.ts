// Who is signed in, whether the start-up check has ended, and the sign-in
// attempt counter that orders that check against newer sign-ins.
import {
  readStoredSignIn,
  removeStoredSignIn,
  writeStoredSignIn,
  type SignInRecord,
  type SignInStorage,
} from './sessionRecord';
import { createValueStore, type ValueStore } from './valueStore';

export type SignInFormMode = 'login' | 'register';

export interface SignInSessionState {
  /** The current signed-in state; null for a guest. */
  record: SignInRecord | null;
  /** False until the start-up check has ended. */
  checked: boolean;
  /** Raised by one whenever a sign-in starts. */
  attempts: number;
  telegramLaunchAttempted: boolean;
  /** The sign-in form's mode, settable from outside the form. */
  formMode: SignInFormMode;
}

export interface SignInSession extends ValueStore<SignInSessionState> {
  /** Raises the attempt counter and marks the check done; returns the new count. */
  beginAttempt(): number;
  markChecked(): void;
  /** Stores and sets the sign-in record. */
  signIn(record: SignInRecord): void;
  /** Removes the stored record and sets the guest state. */
  signOut(): void;
  setFormMode(mode: SignInFormMode): void;
}

export function createSignInSession(storage: SignInStorage | null): SignInSession {
  // A returning user sees his name at once; the start-up check confirms it.
  const store = createValueStore<SignInSessionState>({
    record: readStoredSignIn(storage),
    checked: false,
    attempts: 0,
    telegramLaunchAttempted: false,
    formMode: 'login',
  });
  return {
    ...store,
    beginAttempt() {
      const attempts = store.get().attempts + 1;
      store.update({ attempts, checked: true });
      return attempts;
    },
    markChecked: () => store.update({ checked: true }),
    signIn(record) {
      writeStoredSignIn(record, storage);
      store.update({ record });
    },
    signOut() {
      removeStoredSignIn(storage);
      store.update({ record: null });
    },
    setFormMode: (formMode) => store.update({ formMode }),
  };
}
