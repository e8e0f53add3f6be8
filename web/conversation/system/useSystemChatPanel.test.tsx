// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useRef, useState, useSyncExternalStore } from 'react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { loadModules } from '../../render/onDemand';
import { createSignInService, type SignInService } from '../../account/signInService';
import { fakeAuthApi } from '../../account/signInTesting.testing';
import { notify } from '../../bootstrap/notify';
import { createChatStore } from '../chats/chatStore';
import { openCommandChat } from '../commands/typedCommands';
import { createDefaultSystemFlows } from './index';
import { createSystemActions, type SystemApi } from './systemActions';
import type { SystemFlowContext } from './systemFlows';
import { SIGN_IN_FORM } from './SignInFormSlot';
import { useSystemChatPanel, type SystemChatWiring } from './useSystemChatPanel';

// The page loads it on demand; here it is there from the start.
beforeAll(() => loadModules([SIGN_IN_FORM]));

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

function Bar({ service, wiring, store }: { service: SignInService; wiring?: SystemChatWiring; store?: ReturnType<typeof createChatStore> }) {
  const input = useRef<HTMLInputElement>(null);
  const [draft, setDraft] = useState('');
  const sessionSignedIn = useSyncExternalStore(service.session.subscribe, () => service.session.get().record !== null);
  const signedIn = wiring ? true : sessionSignedIn;
  const system = useSystemChatPanel({ signIn: service, language: 'en', t: (p) => p, mainInput: input, signedIn, wiring, store });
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

/** The command bar's wiring over a real chat list and the real system actions, with a fake service. */
function wired() {
  const store = createChatStore();
  const registry = createDefaultSystemFlows({ device: () => 'generic' });
  const context = (): SystemFlowContext => ({
    translate: (_l, key, values) => (values ? key.replace(/\{(\w+)\}/g, (_, k) => String(values[k])) : key),
    interfaceLanguage: 'en',
    signedIn: true,
    projectName: 'Apollo',
    projectId: 7,
  });
  const api = {
    invite: vi.fn(async () => ({ message: 'Invitation sent to ann@example.com' })),
    feedback: vi.fn(async (): Promise<unknown> => ({
      supportConversationId: 40,
      supportGroupId: 41,
      supportContactId: 42,
      supportConversationName: 'Support: Ann',
      supportMessageId: 90,
      supportMessageSendTime: '2026-12-15T10:00:00Z',
    })),
    storeMessage: vi.fn(async () => ({ id: 91, conversationId: 40, sendTime: '2026-12-15T10:01:00Z' })),
    markRead: vi.fn(async () => ({})),
  } satisfies SystemApi;
  const actions = createSystemActions({
    store,
    registry,
    api,
    context,
    currentUser: () => ({ id: 5 }),
    pageUrl: () => 'pelko://localhost/',
    notifyError: (text) => notify.error(text),
    notifySuccess: (text) => notify.success(text),
    clearDraft: () => {},
    showLogin: () => {},
    isOpenVisible: () => true,
    markReadLocally: () => {},
    now: () => Date.parse('2026-12-15T10:00:00Z'),
    stamp: () => '10:00',
    log: () => {},
  });
  let openChatId: string | null = null;
  const listeners = new Set<() => void>();
  const wiring: SystemChatWiring = {
    registry,
    actions,
    context,
    openings: {
      recall: () => ({ view: { openChatId } }),
      subscribeMemory: (listener) => {
        listeners.add(listener);
        return () => listeners.delete(listener);
      },
    },
    clearMainAttachments: vi.fn(),
    download: vi.fn(),
    website: 'https://pelko.example/',
  };
  const openInView = (id: string) => {
    openChatId = id;
    act(() => listeners.forEach((listener) => listener()));
  };
  return { store, api, wiring, openInView };
}

async function send(text: string) {
  const input = screen.getByLabelText('Command') as HTMLInputElement;
  fireEvent.change(input, { target: { value: text } });
  await act(async () => {
    fireEvent.keyDown(input, { key: 'Enter' });
  });
}

describe('product chats opened by typed commands', () => {
  it('feedback opens a support thread whose next message goes to the team; another chat opened in the view takes its place', async () => {
    const { store, api, wiring, openInView } = wired();
    render(<Bar service={signInService()} wiring={wiring} store={store} />);
    act(() => openCommandChat('feedback'));
    expect(screen.getByText('Describe what feels awkward, what broke, or what would make the app better.')).toBeTruthy();
    expect(wiring.clearMainAttachments).toHaveBeenCalled();

    await send('The bar is quick');
    await screen.findByText('Thanks. I saved your feedback and opened a support thread here. You can keep replying in this chat.');
    expect(api.feedback).toHaveBeenCalledWith(expect.objectContaining({ feedback: 'The bar is quick', organizationId: 7, source: 'pelko-command' }));
    expect(screen.getByText('Mavrel')).toBeTruthy();

    await send('One more idea');
    expect(api.storeMessage).toHaveBeenCalledWith(40, expect.objectContaining({ text: 'One more idea', senderId: 42 }));

    store.appendChat({ ...store.getChats()[0], id: 'agent-chat', targetType: 'agent' });
    openInView('agent-chat');
    expect(screen.queryByText('Mavrel')).toBeNull();
  });

  it('the invite chat sends the address to the current project and the download button saves the package', async () => {
    const { store, api, wiring } = wired();
    render(<Bar service={signInService()} wiring={wiring} store={store} />);
    act(() => openCommandChat('invite', 'invite to pelko'));
    expect(screen.getByText('Invite someone to Apollo')).toBeTruthy();
    await send('ann@example');
    expect(screen.getByText('Enter a valid email address.')).toBeTruthy();
    expect(api.invite).not.toHaveBeenCalled();
    await send('ann@example.com');
    await screen.findAllByText('Invitation sent to ann@example.com');
    expect(api.invite).toHaveBeenCalledWith(7, 'ann@example.com');

    act(() => openCommandChat('download'));
    fireEvent.click(screen.getByRole('button', { name: 'Download' }));
    expect(wiring.download).toHaveBeenCalledWith('https://pelko.example/downloads/Pelko-macOS-universal.dmg', 'Pelko-macOS-universal.dmg');
  });
});
