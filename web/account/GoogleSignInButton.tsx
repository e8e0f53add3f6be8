import { useEffect, useRef, useState } from 'react';
import { config } from '../config';
import { externalSignIn } from './signInOperations';
import {
  GOOGLE_FAILED,
  GOOGLE_LOADING,
  GOOGLE_UNAVAILABLE,
  googleButtonWidth,
  loadGoogleIdentity,
  renderGoogleButton,
} from './googleIdentity';
import { keepCloaked } from './providerLayer';
import { accountOriginFor, googleHandoffUrl, handoffLanguage } from './signInAddresses';
import type { SignInService } from './signInService';
import { telegramWebAppOf } from './telegramLogin';

const HANDOFF_COOLDOWN_MS = 1200;

function GoogleMark() {
  return (
    <svg width="18" height="18" viewBox="0 0 48 48" aria-hidden>
      <path fill="#FFC107" d="M43.6 20.5H42V20H24v8h11.3C33.7 32.7 29.2 36 24 36c-6.6 0-12-5.4-12-12s5.4-12 12-12c3.1 0 5.8 1.2 7.9 3.1l5.7-5.7C34 6.1 29.3 4 24 4 12.9 4 4 12.9 4 24s8.9 20 20 20 20-8.9 20-20c0-1.3-.1-2.4-.4-3.5z" />
      <path fill="#FF3D00" d="M6.3 14.7l6.6 4.8C14.7 15.1 19 12 24 12c3.1 0 5.8 1.2 7.9 3.1l5.7-5.7C34 6.1 29.3 4 24 4 16.3 4 9.7 8.3 6.3 14.7z" />
      <path fill="#4CAF50" d="M24 44c5.2 0 9.9-2 13.4-5.2l-6.2-5.2C29.2 35.1 26.7 36 24 36c-5.2 0-9.6-3.3-11.3-7.9l-6.5 5C9.5 39.6 16.2 44 24 44z" />
      <path fill="#1976D2" d="M43.6 20.5H42V20H24v8h11.3c-.8 2.2-2.2 4.2-4.1 5.6l6.2 5.2C37 39.2 44 34 44 24c0-1.3-.1-2.4-.4-3.5z" />
    </svg>
  );
}

export interface ProviderButtonProps {
  service: SignInService;
  t: (phrase: string) => string;
  language: string;
  register: boolean;
  busy: boolean;
  /** Inside Telegram the popup cannot work: the button hands off to the service's page. */
  handoff: boolean;
}

export function GoogleSignInButton({ service, t, language, register, busy, handoff }: ProviderButtonProps) {
  const layer = useRef<HTMLDivElement>(null);
  const [frameReady, setFrameReady] = useState(false);
  const [coolingDown, setCoolingDown] = useState(false);
  const clientId = config.googleClientId;
  const report = (text: string) => service.form.update({ error: t(text) });

  useEffect(() => {
    const element = layer.current;
    if (handoff || !clientId || !element) return;
    let stop: (() => void) | undefined;
    let cancelled = false;
    loadGoogleIdentity(document, window, config.googleIdentityScript).then(
      (api) => {
        if (cancelled) return;
        renderGoogleButton(api, element, {
          clientId,
          register,
          width: googleButtonWidth(element.getBoundingClientRect().width),
          onCredential: (credential) => {
            const ctx = service.formContext();
            void externalSignIn(ctx, () => service.api.google({ credential, ...ctx.registration() }), GOOGLE_FAILED);
          },
          onError: report,
        });
        stop = keepCloaked(element, setFrameReady, {
          requestFrame: (run) => requestAnimationFrame(run),
          setTimer: (run, ms) => setTimeout(run, ms),
        });
      },
      (error: unknown) => {
        if (!cancelled) report(error instanceof Error ? error.message : GOOGLE_UNAVAILABLE);
      },
    );
    return () => {
      cancelled = true;
      stop?.();
      setFrameReady(false);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [handoff, clientId, register, service]);

  const openHandoff = () => {
    const origin = accountOriginFor(location.hostname, config.accountServiceOrigin, config.accountServiceDevOrigin);
    const url = googleHandoffUrl({
      origin,
      language: handoffLanguage(language, document.documentElement.lang || '', navigator.language || ''),
      mode: register ? 'register' : 'login',
      returnTo: location.href,
      bot: service.botName(),
    });
    setCoolingDown(true);
    setTimeout(() => setCoolingDown(false), HANDOFF_COOLDOWN_MS);
    try {
      const webApp = telegramWebAppOf(window);
      if (webApp?.openLink) {
        webApp.openLink(url, { try_instant_view: false });
      } else {
        // "noopener" would make open() answer null even on success; cut the link by hand.
        const opened = window.open(url, '_blank');
        if (opened) opened.opener = null;
        else location.assign(url);
      }
    } catch (error) {
      console.error('[PelkoGoogleAuthButton] Failed to open Google handoff:', error);
      report(GOOGLE_UNAVAILABLE);
    }
  };

  const onOwnClick = () => {
    if (busy) return;
    if (handoff) openHandoff();
    else report(clientId ? GOOGLE_LOADING : GOOGLE_UNAVAILABLE);
  };

  return (
    <div className="relative h-11 w-full">
      <button
        type="button"
        disabled={busy || coolingDown}
        onClick={onOwnClick}
        className="flex h-11 w-full items-center justify-center gap-2 rounded-full border border-zinc-700 bg-zinc-800 text-[14px] font-medium text-zinc-100 hover:bg-zinc-700 disabled:opacity-60"
      >
        <GoogleMark />
        {t(register ? 'Sign up with Google' : 'Continue with Google')}
      </button>
      <div
        ref={layer}
        data-testid="google-button-layer"
        className="absolute inset-0 overflow-hidden rounded-full"
        style={{ pointerEvents: frameReady && !busy ? 'auto' : 'none' }}
      />
    </div>
  );
}
