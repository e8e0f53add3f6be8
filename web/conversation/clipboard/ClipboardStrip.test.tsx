// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createAccountStore, initialAccountState } from '../../account/accountStore';
import { copy } from '../../bootstrap/copy';
import { readInitialLanguageState } from '../../i18n/languageState';
import { browserTimers } from '../chats/effects';
import { createClipboardController, type ClipboardController } from './clipboardController';
import { ClipboardStrip } from './ClipboardStrip';
import { ClipboardStripSlot } from './ClipboardStripSlot';
import { createDeferredClipboard } from './deferredClipboard';
import { DeferredClipboardStrip } from './DeferredClipboardStrip';
import { useClipboardHistory } from './useClipboardHistory';

const t = (phrase: string) => phrase;

function controller(overrides: { copy?: (text: string) => Promise<boolean> } = {}): ClipboardController {
  const clipboard: ClipboardController = createClipboardController({
    storage: localStorage,
    timers: browserTimers,
    now: () => Date.now(),
    newId: () => crypto.randomUUID(),
    log: vi.fn(),
    api: { settings: vi.fn(async () => ({})), putSettings: vi.fn(async () => ({})) },
    organizationId: () => null,
    copy:
      overrides.copy ??
      (async (text) => {
        clipboard.recordCopy(text);
        return true;
      }),
  });
  return clipboard;
}

const cards = () => screen.queryAllByTestId('clipboard-card');
const cardLabels = () => cards().map((card) => card.querySelector('button')?.getAttribute('aria-label'));

beforeEach(() => localStorage.clear());
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('ClipboardStrip', () => {
  it('shows copies newest first, previews one, copies it back and removes it', async () => {
    const clipboard = controller();
    const copyBack = vi.spyOn(clipboard, 'copyItemBack');
    render(<ClipboardStrip clipboard={clipboard} searchQuery={null} t={t} />);
    expect(screen.queryByTestId('clipboard-strip')).toBeNull();

    act(() => {
      clipboard.recordCopy('first line\nsecond line here');
      clipboard.recordCopy('www.example.org/docs');
    });
    expect(cardLabels()).toEqual(['https://www.example.org/docs', 'first line\nsecond line here']);
    expect(within(cards()[1]).getByText('27 chars')).toBeTruthy();
    expect(within(cards()[0]).getByText('link')).toBeTruthy();

    fireEvent.click(within(cards()[1]).getByRole('button', { name: /first line/ }));
    const preview = screen.getByTestId('clipboard-preview');
    expect(within(preview).getByText('27 chars · 5 words · 2 lines')).toBeTruthy();
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.queryByTestId('clipboard-preview')).toBeNull();

    fireEvent.click(within(cards()[0]).getByRole('button', { name: /example/ }));
    expect(within(screen.getByTestId('clipboard-preview')).getByText('Link preview available only in desktop app.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Close preview' }));
    expect(screen.queryByTestId('clipboard-preview')).toBeNull();

    await act(async () => fireEvent.click(within(cards()[1]).getByRole('button', { name: 'Copy clipboard item' })));
    expect(copyBack).toHaveBeenCalledWith(expect.any(String), 'first line\nsecond line here');
    expect(cardLabels()).toEqual(['first line\nsecond line here', 'https://www.example.org/docs']);

    fireEvent.click(within(cards()[0]).getByRole('button', { name: /first line/ }));
    fireEvent.click(within(cards()[0]).getByRole('button', { name: 'Remove clipboard item' }));
    expect(cardLabels()).toEqual(['https://www.example.org/docs']);
    expect(screen.queryByTestId('clipboard-preview')).toBeNull();
  });

  it('filters by the search text and hides the cards when toggled off', () => {
    const clipboard = controller();
    act(() => {
      clipboard.recordCopy('Quarterly report');
      clipboard.recordCopy('https://docs.example.org/');
    });
    const { rerender } = render(<ClipboardStrip clipboard={clipboard} searchQuery="QUARTERLY" t={t} />);
    expect(cardLabels()).toEqual(['Quarterly report']);
    rerender(<ClipboardStrip clipboard={clipboard} searchQuery="" t={t} />);
    expect(cards()).toHaveLength(2);

    fireEvent.click(screen.getByRole('button', { name: 'Hide clipboard history' }));
    expect(cards()).toHaveLength(0);
    expect(localStorage.getItem('pelko:clipboard-history-visible:v1')).toBe('false');
    fireEvent.click(screen.getByRole('button', { name: 'Show clipboard history' }));
    expect(cards()).toHaveLength(2);
  });
});

const newAccountStore = () => createAccountStore(initialAccountState(readInitialLanguageState({ search: '' } as Location, null)));
let accountStore = newAccountStore();

function Harness({ clipboard, userId = null }: { clipboard: ClipboardController; userId?: string | null }) {
  useClipboardHistory({ signIn: { checked: true, userId }, account: accountStore, create: () => ({ controller: clipboard, Strip: ClipboardStripSlot }) });
  return <ClipboardStrip clipboard={clipboard} searchQuery={null} t={t} />;
}

describe('useClipboardHistory', () => {
  beforeEach(() => {
    accountStore = newAccountStore();
  });

  it('records the document’s copies and the copy utility’s, once each, even on the fallback path', async () => {
    const clipboard = controller();
    render(<Harness clipboard={clipboard} />);

    const copyEvent = new Event('copy', { bubbles: true });
    Object.defineProperty(copyEvent, 'clipboardData', { value: { getData: () => 'selected by the user' } });
    act(() => void document.dispatchEvent(copyEvent));

    // No asynchronous clipboard: the utility falls back to the copy command,
    // which raises a native copy event of its own.
    Object.defineProperty(navigator, 'clipboard', { configurable: true, value: undefined });
    document.execCommand = vi.fn(() => document.dispatchEvent(new Event('copy', { bubbles: true })));
    await act(async () => void (await copy('copied by the page')));
    await act(async () => void (await copy('not tracked', { trackHistory: false })));

    expect(cardLabels()).toEqual(['copied by the page', 'selected by the user']);
  });

  it('reads the selection of a text box, never of a password field', () => {
    const clipboard = controller();
    render(<Harness clipboard={clipboard} />);
    const copyFrom = (type: string) => {
      const box = document.createElement('input');
      box.type = type;
      box.value = `hello from ${type}`;
      document.body.appendChild(box);
      box.focus();
      box.setSelectionRange(0, box.value.length);
      act(() => void box.dispatchEvent(new Event('copy', { bubbles: true })));
      box.remove();
    };
    copyFrom('password');
    copyFrom('text');
    expect(cardLabels()).toEqual(['hello from text']);
  });

  it('treats the first applied configuration of a signed-in user as the first load', () => {
    const clipboard = controller();
    const applied = vi.spyOn(clipboard, 'accountConfigurationApplied');
    render(<Harness clipboard={clipboard} userId="a" />);
    expect(applied).not.toHaveBeenCalled();
    act(() => accountStore.update({ signedIn: true, applied: true }));
    act(() => accountStore.update({ loading: false }));
    expect(applied).toHaveBeenCalledTimes(1);
  });
});

describe('the history loading after the first paint', () => {
  it('keeps what was copied before its code arrived, in order, and shows the strip then', () => {
    const clipboard = controller();
    const deferred = createDeferredClipboard();
    render(<DeferredClipboardStrip clipboard={deferred} composer={{ subscribeMemory: () => () => {}, recall: () => ({ searchMode: false, searchText: '' }) }} t={t} />);
    deferred.run((history) => history.recordCopy('first'));
    deferred.run((history) => history.recordCopy('second'));
    expect(cards()).toHaveLength(0);

    act(() => deferred.attach({ controller: clipboard, Strip: ClipboardStripSlot }));
    expect(cardLabels()).toEqual(['second', 'first']);

    deferred.dispose();
    deferred.run((history) => history.recordCopy('after the bar closed'));
    expect(cardLabels()).toEqual(['second', 'first']);
  });
});
