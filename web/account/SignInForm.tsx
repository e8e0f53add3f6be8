import { useEffect, useMemo, useState, type KeyboardEvent } from 'react';
import type { SignInMethods } from './authApi';
import { Eye, EyeOff } from 'lucide-react';
import { config } from '../config';
import { GoogleSignInButton } from './GoogleSignInButton';
import { legalDocumentUrls, isTelegramEnvironment } from './signInAddresses';
import {
  changeCredentials,
  filterCode,
  forgotPassword,
  isBusy,
  resendCode,
  submitCredentials,
} from './signInOperations';
import type { SignInChatHooks, SignInService } from './signInService';
import { TelegramSignInButton } from './TelegramSignInButton';
import { telegramLaunchData, telegramWebAppOf } from './telegramLogin';
import { useStoreValue } from './useStore';

export interface SignInFormProps {
  service: SignInService;
  t: (phrase: string) => string;
  language: string;
  /** The chat that shows the form. */
  chat: SignInChatHooks;
}

const FIELD =
  'h-10 w-full rounded-xl border border-zinc-700 bg-zinc-900 px-3 text-[14px] text-zinc-100 placeholder:text-zinc-500 outline-none focus:border-blue-400 disabled:opacity-60';
const BUTTON =
  'h-10 rounded-xl px-4 text-[14px] font-medium transition-colors disabled:cursor-not-allowed disabled:opacity-60';
const PRIMARY = `${BUTTON} bg-blue-500 text-white hover:bg-blue-400`;
const SECONDARY = `${BUTTON} border border-zinc-700 bg-zinc-800 text-zinc-100 hover:bg-zinc-700`;

export function SignInForm({ service, t, language, chat }: SignInFormProps) {
  const form = useStoreValue(service.form);
  const session = useStoreValue(service.session);
  const mode = session.formMode;
  const busy = isBusy(form);
  const ctx = useMemo(() => service.formContext(), [service]);
  const [environment] = useState(() => {
    const webApp = telegramWebAppOf(window);
    return {
      handoff: isTelegramEnvironment({
        hasWebApp: Boolean(webApp?.initData),
        hash: location.hash,
        userAgent: navigator.userAgent,
      }),
      launchData: telegramLaunchData(webApp, location.hash) !== null,
    };
  });
  const documents = legalDocumentUrls(config.accountSiteBase, language);

  useEffect(() => service.attachChat(chat), [service, chat]);

  // Only the ways the service is set up for: a button that can only fail is not offered.
  const [methods, setMethods] = useState<SignInMethods | null>(null);
  useEffect(() => {
    let live = true;
    void service.api.methods().then((answer) => live && setMethods(answer));
    return () => {
      live = false;
    };
  }, [service]);

  const submit = (forceLogIn = false) => void submitCredentials(ctx, forceLogIn);
  const submitAs = (next: 'login' | 'register') => {
    service.session.setFormMode(next);
    submit();
  };
  const onFieldKey = (event: KeyboardEvent<HTMLInputElement>, forceLogIn = false) => {
    if (event.key !== 'Enter' || event.nativeEvent.isComposing) return;
    event.preventDefault();
    submit(forceLogIn);
  };

  const loginLabel = form.secondFactor
    ? t(form.signingIn ? 'Verifying...' : 'Verify code')
    : t(form.signingIn && mode === 'login' ? 'Logging in...' : 'Log in');
  const register = mode === 'register';
  const status = form.error || form.info || (session.record ? t('Logged in') : '');
  const providerButton = { service, t, language, register, busy, handoff: environment.handoff };

  return (
    <div className="pelko-sign-in-form flex flex-col gap-3" data-mode={mode} data-methods={methods ? 'known' : 'asking'}>
      {!form.secondFactor && (methods?.google || methods?.telegram) && (
        <div className="grid gap-2 sm:grid-cols-2">
          {methods.google && (
            <GoogleSignInButton {...providerButton} />
          )}
          {methods.telegram && (
            <TelegramSignInButton {...providerButton} hasLaunchData={environment.launchData} />
          )}
        </div>
      )}
      <div className="grid gap-2 sm:grid-cols-2">
        <input
          type="email"
          inputMode="email"
          autoComplete="email"
          placeholder={t('Email')}
          aria-label={t('Email')}
          value={form.email}
          onChange={(event) => service.form.update({ email: event.target.value })}
          onKeyDown={(event) => onFieldKey(event)}
          className={FIELD}
        />
        <div className="relative">
          <input
            type={form.passwordShown ? 'text' : 'password'}
            autoComplete={register ? 'new-password' : 'current-password'}
            placeholder={t('Password')}
            aria-label={t('Password')}
            value={form.password}
            onChange={(event) => service.form.update({ password: event.target.value })}
            onKeyDown={(event) => onFieldKey(event)}
            className={`${FIELD} pr-10`}
          />
          <button
            type="button"
            aria-label={t(form.passwordShown ? 'Hide password' : 'Show password')}
            title={t(form.passwordShown ? 'Hide password' : 'Show password')}
            onClick={() => service.form.update({ passwordShown: !form.passwordShown })}
            className="absolute inset-y-0 right-0 flex w-10 items-center justify-center text-zinc-400 hover:text-zinc-200"
          >
            {form.passwordShown ? <EyeOff size={16} aria-hidden /> : <Eye size={16} aria-hidden />}
          </button>
        </div>
      </div>
      {form.secondFactor && (
        <div className="rounded-xl border border-zinc-700 bg-zinc-800/60 p-3">
          <div className="text-[13px] font-semibold text-zinc-100">{t('Two-factor verification')}</div>
          <div className="mb-2 text-[12px] text-zinc-400">{t('Enter the 2FA code sent to Telegram.')}</div>
          <input
            type="text"
            inputMode="numeric"
            autoComplete="one-time-code"
            maxLength={6}
            placeholder={t('2FA code')}
            aria-label={t('2FA code')}
            value={form.code}
            onChange={(event) => service.form.update({ code: filterCode(event.target.value) })}
            onKeyDown={(event) => onFieldKey(event, true)}
            className={`${FIELD} tracking-[0.3em]`}
          />
        </div>
      )}
      <div className="flex flex-wrap items-center gap-2">
        <button
          type="button"
          disabled={busy}
          onClick={() => (form.secondFactor ? submit(true) : submitAs('login'))}
          className={form.secondFactor || !register ? PRIMARY : SECONDARY}
        >
          {loginLabel}
        </button>
        {form.secondFactor ? (
          <>
            <button type="button" disabled={busy} onClick={() => void resendCode(ctx)} className={SECONDARY}>
              {t(form.resending ? 'Sending...' : 'Resend code')}
            </button>
            <button
              type="button"
              disabled={busy}
              onClick={() => changeCredentials(service.form)}
              className={SECONDARY}
            >
              {t('Change credentials')}
            </button>
          </>
        ) : (
          <button type="button" disabled={busy} onClick={() => submitAs('register')} className={register ? PRIMARY : SECONDARY}>
            {t(form.signingIn && register ? 'Creating...' : 'Register')}
          </button>
        )}
        {!form.secondFactor && !register && (
          <button
            type="button"
            disabled={busy}
            onClick={() => void forgotPassword(ctx)}
            className="ml-auto text-[13px] text-blue-400 hover:underline disabled:opacity-60"
          >
            {t(form.resetting ? 'Sending reset link...' : 'Forgot password?')}
          </button>
        )}
      </div>
      <p className="text-[12px] text-zinc-500">
        {t('By continuing, you agree to the')}{' '}
        <a href={documents.terms} target="_blank" rel="noreferrer" className="text-zinc-300 underline">
          {t('Terms of Service')}
        </a>{' '}
        {t('and')}{' '}
        <a href={documents.privacy} target="_blank" rel="noreferrer" className="text-zinc-300 underline">
          {t('Privacy Policy')}
        </a>
      </p>
      {status && (
        <div
          role="status"
          data-testid="sign-in-status"
          className={`rounded-xl border px-3 py-2 text-[13px] ${
            form.error
              ? 'border-red-500/40 bg-red-500/10 text-red-300'
              : 'border-green-500/40 bg-green-500/10 text-green-300'
          }`}
        >
          <div>{status}</div>
          {session.record && !form.error && (
            <div className="mt-1 text-[12px] text-zinc-400">{t('Agents are loading in the background.')}</div>
          )}
        </div>
      )}
    </div>
  );
}
