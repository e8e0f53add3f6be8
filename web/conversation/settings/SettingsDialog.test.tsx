// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import ru from '../../i18n/tables/ru.json';
import type { DesktopBridge } from '../../bridge/desktopBridge';
import { notify } from '../../bootstrap/notify';
import { CommandBar } from '../CommandBar';

function bridge(setShortcut: DesktopBridge['setShortcut']): DesktopBridge {
  return {
    showWindow: vi.fn(async () => {}),
    hideWindow: vi.fn(async () => {}),
    getShortcut: vi.fn(async () => 'CommandOrControl+Shift+Space'),
    getShortcutBindings: vi.fn(async () => [
      { shortcut: 'CommandOrControl+Shift+Space', chosen: true, bound: true },
      { shortcut: 'CommandOrControl+Shift+K', chosen: false, bound: false },
    ]),
    setShortcut: vi.fn(setShortcut),
    readClipboardImage: vi.fn(async () => null),
    quit: vi.fn(async () => {}),
  };
}

const openSettings = () => act(() => void window.dispatchEvent(new CustomEvent('open-settings')));

beforeEach(() => {
  localStorage.clear();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('Settings dialog', () => {
  it('saves the hotkey through the host and shows what the host stored', async () => {
    const desktop = bridge(async (text) => text.toUpperCase());
    const success = vi.spyOn(notify, 'success');
    render(<CommandBar desktopMode desktopBridge={desktop} />);
    await openSettings();
    const field = await screen.findByLabelText<HTMLInputElement>('Open/close shortcut');
    await waitFor(() => expect(field.value).toBe('Ctrl+Shift+Space'));

    fireEvent.change(field, { target: { value: '  ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save hotkey' }));
    await screen.findByText('Enter a shortcut.');
    expect(desktop.setShortcut).not.toHaveBeenCalled();

    fireEvent.change(field, { target: { value: 'ctrl+alt+k' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save hotkey' }));
    await screen.findByText('Shortcut updated');
    // Off a Mac, Ctrl is the command key: sent as such, shown in the platform's words.
    expect(desktop.setShortcut).toHaveBeenCalledWith('CommandOrControl+alt+k');
    expect(field.value).toBe('Ctrl+ALT+K');
    expect(success).toHaveBeenCalledWith('Shortcut updated to Ctrl+ALT+K');
  });

  it('records a hotkey by pressing it, and lists every key that opens Pelko with whether it is bound', async () => {
    render(<CommandBar desktopMode desktopBridge={bridge(async (t) => t)} />);
    await openSettings();
    const list = await waitFor(() => {
      const found = document.querySelector('[data-shortcut-bindings]');
      expect(found).not.toBeNull();
      return found!;
    });
    expect([...list.querySelectorAll('li')].map((item) => item.textContent)).toEqual([
      'Ctrl+Shift+Spaceyour choiceactive',
      'Ctrl+Shift+Kbuilt-in fallbacknot available: another program may use it',
    ]);

    const record = screen.getByRole('button', { name: 'Record' });
    fireEvent.click(record);
    fireEvent.keyDown(record, { key: 'Control', code: 'ControlLeft', ctrlKey: true });
    fireEvent.keyDown(record, { key: 'J', code: 'KeyJ', ctrlKey: true, altKey: true });
    expect(screen.getByLabelText<HTMLInputElement>('Open/close shortcut').value).toBe('Ctrl+Alt+J');
    expect(record.getAttribute('aria-pressed')).toBe('false');
  });

  it('switches the visible texts to the chosen language', async () => {
    render(<CommandBar desktopMode desktopBridge={bridge(async (t) => t)} />);
    await openSettings();
    fireEvent.change(await screen.findByLabelText('My language'), { target: { value: 'ru' } });
    const phrases = ru.commandInput.phrases as Record<string, string>;
    await screen.findByText(phrases['Open/close shortcut']);
    expect(screen.getByRole('button', { name: phrases['Save hotkey'] })).toBeTruthy();
    expect(screen.getByText('Background mode hotkey')).toBeTruthy();
    expect(localStorage.getItem('pelko:first-message-language:v1')).toBe('ru');
  });

  it('opens on Control+Comma and closes on Escape before the bar does', async () => {
    render(<CommandBar desktopMode desktopBridge={bridge(async (t) => t)} />);
    await act(() => void window.dispatchEvent(new CustomEvent('open-command-bar')));
    fireEvent.keyDown(window, { key: ',', ctrlKey: true });
    const dialog = await screen.findByRole('dialog', { name: 'Settings' });
    fireEvent.keyDown(dialog, { key: 'Escape' });
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(document.querySelector('.pelko-command-bar')).not.toBeNull();
    fireEvent.keyDown(window, { key: 'Escape' });
    await waitFor(() => expect(document.querySelector('.pelko-command-bar')).toBeNull());
  });

  it('quits Pelko through the host, and offers no sign-out to a guest', async () => {
    const desktop = bridge(async (t) => t);
    render(<CommandBar desktopMode desktopBridge={desktop} />);
    await openSettings();
    fireEvent.click(await screen.findByRole('button', { name: 'Quit Pelko' }));
    expect(desktop.quit).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole('button', { name: 'Sign out' })).toBeNull();
  });
});
