// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useRef, useState, useSyncExternalStore } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { createSignInService, type SignInService } from '../../account/signInService';
import { fakeAuthApi } from '../../account/signInTesting.testing';
import { useSystemChatPanel } from './useSystemChatPanel';

vi.mock('../../bootstrap/notify', () => ({ notify: { error: vi.fn(), success: vi.fn() } }));

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function signInService(): SignInService {
  return createSignInService({
    api: fakeAuthApi({ logIn: vi.fn(async () => ({ id: 1, email: 'a@b.c' })) }),
    storage: null,
    translate: (phrase) => phrase,
    interfaceLanguage: () => 'en',
    notifySuccess: () => {},
    notifyError: () => {},
    setTimer: (run, ms) => setTimeout(run, ms),
    page: { href: () => 'http://p.test/', pathname: () => '/', referrer: () => '', hash: () => '', replaceAddress: () => {} },
    bot: () => 'bot',
    telegram: { current: () => null, load: async () => null, mayBeInside: () => false },
    logError: () => {},
  });
}

function Bar({ service }: { service: SignInService }) {
  const input = useRef<HTMLInputElement>(null);
  const [draft, setDraft] = useState('');
  const signedIn = useSyncExternalStore(service.session.subscribe, () => service.session.get().record !== null);
  const system = useSystemChatPanel({ signIn: service, language: 'en', t: (p) => p, mainInput: input, signedIn });
  return (
    <div>
      <input
        ref={input}
        aria-label="Command"
        value={draft}
        readOnly={system.lockedPlaceholder !== null}
        placeholder={system.lockedPlaceholder ?? 'Ask anything...'}
        onChange={(event) => setDraft(event.target.value)}
        onKeyDown={(event) => {
          if (event.key === 'Enter' && system.submit(draft) === 'taken') setDraft('');
        }}
      />
      {system.panel}
    </div>
  );
}

describe('the sign-in chat in the command bar', () => {
  it('opens for a guest question with a locked input, and closes two seconds after signing in', async () => {
    vi.useFakeTimers();
    const service = signInService();
    render(<Bar service={service} />);
    const input = screen.getByLabelText('Command') as HTMLInputElement;
    fireEvent.change(input, { target: { value: 'Deploy my app please' } });
    fireEvent.keyDown(input, { key: 'Enter' });

    expect(screen.getByText('Sign in to continue')).toBeTruthy();
    expect(screen.getByText('Deploy my app please')).toBeTruthy();
    expect(screen.getByText(/I created this chat, but I cannot know/)).toBeTruthy();
    expect(input.readOnly).toBe(true);
    expect(input.placeholder).toBe('Log in to continue');
    expect(input.value).toBe('');

    fireEvent.change(screen.getByPlaceholderText('Email'), { target: { value: 'a@b.c' } });
    fireEvent.change(screen.getByPlaceholderText('Password'), { target: { value: 'pw' } });
    await act(async () => {
      fireEvent.click(screen.getByText('Log in'));
    });
    expect(screen.getAllByText('Logged in. This chat will close in 2 seconds.').length).toBeGreaterThan(0);
    expect(screen.getByText('Signed in successfully')).toBeTruthy();
    expect(input.readOnly).toBe(false);

    await act(async () => {
      vi.advanceTimersByTime(2000);
    });
    expect(screen.queryByText('Sign in to continue')).toBeNull();
    expect(document.activeElement).toBe(input);
  });
});
