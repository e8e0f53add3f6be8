import { useEffect, useRef, useState } from 'react';
import { config } from '../config';
import type { ProviderButtonProps } from './GoogleSignInButton';
import { keepCloaked } from './providerLayer';
import { documentLanguage } from './signInAddresses';
import { externalSignIn } from './signInOperations';
import { mountTelegramWidget, TELEGRAM_FAILED } from './telegramLogin';

function TelegramMark() {
  return (
    <svg width="18" height="18" viewBox="0 0 24 24" aria-hidden>
      <circle cx="12" cy="12" r="12" fill="#2AABEE" />
      <path fill="#fff" d="M5.4 11.8l11.6-4.5c.5-.2 1 .1.8.9l-2 9.3c-.1.7-.5.8-1.1.5l-3-2.2-1.5 1.4c-.2.2-.3.3-.6.3l.2-3.1 5.6-5c.2-.2 0-.3-.4-.1l-6.9 4.3-3-.9c-.6-.2-.7-.6.1-.9z" />
    </svg>
  );
}

export interface TelegramSignInButtonProps extends ProviderButtonProps {
  /** Launch data are present: the widget is not used, a click signs in with them. */
  hasLaunchData: boolean;
}

export function TelegramSignInButton({ service, t, language, register, busy, hasLaunchData }: TelegramSignInButtonProps) {
  const layer = useRef<HTMLDivElement>(null);
  const [frameReady, setFrameReady] = useState(false);

  useEffect(() => {
    const element = layer.current;
    if (hasLaunchData || !element) return;
    let stopCloak: (() => void) | undefined;
    const unmount = mountTelegramWidget(window, element, {
      bot: service.botName(),
      language: documentLanguage(language),
      scriptSrc: config.telegramWidgetScript,
      randomSuffix: Math.random().toString(36).slice(2),
      onUser: (user) => {
        const ctx = service.formContext();
        void externalSignIn(ctx, () => service.api.telegramWidget(service.botName(), user), TELEGRAM_FAILED);
      },
      onLoad: () => {
        stopCloak = keepCloaked(
          element,
          setFrameReady,
          { requestFrame: (run) => requestAnimationFrame(run), setTimer: (run, ms) => setTimeout(run, ms) },
          { selector: 'iframe', initialDelayMs: 300 },
        );
      },
      onError: (text) => service.form.update({ error: t(text) }),
    });
    return () => {
      stopCloak?.();
      unmount();
      setFrameReady(false);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [hasLaunchData, language, service]);

  return (
    <div className="relative h-11 w-full">
      <button
        type="button"
        disabled={busy}
        onClick={() => void service.telegramButtonClicked()}
        className="flex h-11 w-full items-center justify-center gap-2 rounded-full border border-zinc-700 bg-zinc-800 text-[14px] font-medium text-zinc-100 hover:bg-zinc-700 disabled:opacity-60"
      >
        <TelegramMark />
        {t(register ? 'Sign up with Telegram' : 'Continue with Telegram')}
      </button>
      <div
        ref={layer}
        data-testid="telegram-button-layer"
        className="absolute inset-0 overflow-hidden rounded-full"
        style={{ pointerEvents: frameReady && !busy ? 'auto' : 'none' }}
      />
    </div>
  );
}
