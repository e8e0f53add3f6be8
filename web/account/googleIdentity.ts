// Google's identity script: loaded on first use, then the standard button is
// rendered into the layer over the form's own "Continue with Google" button.
import { loadScriptOnce } from './externalScript';

export const GOOGLE_SCRIPT_ID = 'google-identity-services-script';
export const GOOGLE_UNAVAILABLE = 'Google auth is unavailable.';
export const GOOGLE_NO_CREDENTIAL = 'Google auth did not return a credential.';
export const GOOGLE_LOADING = 'Google sign-in is still loading. Please try again in a moment.';
export const GOOGLE_FAILED = 'Google sign-in failed.';

interface GoogleCredentialResponse {
  credential?: string;
}

interface GoogleIdentityApi {
  initialize(options: {
    client_id: string;
    callback: (response: GoogleCredentialResponse) => void;
    ux_mode?: 'popup' | 'redirect';
  }): void;
  renderButton(parent: HTMLElement, options: Record<string, unknown>): void;
}

type GoogleWindow = Window & { google?: { accounts?: { id?: GoogleIdentityApi } } };

export function googleIdentityOf(win: Window): GoogleIdentityApi | null {
  return (win as GoogleWindow).google?.accounts?.id ?? null;
}

export async function loadGoogleIdentity(doc: Document, win: Window, src: string): Promise<GoogleIdentityApi> {
  try {
    await loadScriptOnce(doc, { id: GOOGLE_SCRIPT_ID, src, isReady: () => googleIdentityOf(win) !== null });
  } catch {
    throw new Error(GOOGLE_UNAVAILABLE);
  }
  const api = googleIdentityOf(win);
  if (!api) throw new Error(GOOGLE_UNAVAILABLE);
  return api;
}

/** Google's button width: the layer's, at least 220; 320 when it cannot be measured. */
export function googleButtonWidth(measured: number): number {
  return Number.isFinite(measured) && measured > 0 ? Math.max(220, Math.round(measured)) : 320;
}

export interface GoogleButtonOptions {
  clientId: string;
  register: boolean;
  width: number;
  onCredential(credential: string): void;
  onError(text: string): void;
}

export function renderGoogleButton(api: GoogleIdentityApi, layer: HTMLElement, options: GoogleButtonOptions): void {
  api.initialize({
    client_id: options.clientId,
    ux_mode: 'popup',
    callback: (response) => {
      if (response?.credential) options.onCredential(response.credential);
      else options.onError(GOOGLE_NO_CREDENTIAL);
    },
  });
  layer.replaceChildren();
  api.renderButton(layer, {
    theme: 'filled_black',
    size: 'large',
    text: options.register ? 'signup_with' : 'continue_with',
    shape: 'pill',
    width: options.width,
  });
}
