// @vitest-environment jsdom
import { act, cleanup, render, screen, fireEvent } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DesktopApp } from './DesktopApp';
import { createFakeShell, type CommandHandlers, type FakeShell } from '../bridge/fakeShell.testing';

let shell: FakeShell;
let warn: ReturnType<typeof vi.spyOn>;

function install(handlers: CommandHandlers = {}) {
  shell = createFakeShell({
    'plugin:autostart|is_enabled': () => false,
    'plugin:window|is_visible': () => false,
    get_desktop_shortcut: () => 'CommandOrControl+Shift+Space',
    ...handlers,
  });
  Object.defineProperty(window, '__PELKO__', { configurable: true, value: shell });
}

const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));
const windowCommands = () => shell.commands().filter((cmd) => cmd.startsWith('plugin:window|'));
const warnings = () => warn.mock.calls.map((args: unknown[]) => String(args[0]));

beforeEach(() => {
  warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(() => {
  cleanup();
  warn.mockRestore();
  delete (window as { __PELKO__?: unknown }).__PELKO__;
});

describe('DesktopApp', () => {
  it('enables autostart on first start and lets clicks through the hidden window', async () => {
    install();
    render(<DesktopApp />);
    await settle();
    expect(shell.calls('plugin:autostart|enable')).toHaveLength(1);
    expect(shell.calls('plugin:window|set_ignore_cursor_events')).toEqual([{ label: 'main', value: true }]);
    expect(shell.calls('plugin:event|listen').map((args) => args.event)).toEqual([
      'open-command-bar',
      'open-settings',
    ]);
    expect(shell.calls('plugin:event|listen')[0].target).toEqual({ kind: 'Any' });
    expect(shell.calls('get_desktop_shortcut')).toHaveLength(1);
    expect(document.body.classList.contains('dark')).toBe(true);
    expect(document.body.style.background).toContain('transparent');
    expect(document.documentElement.style.overflow).toBe('hidden');
    expect(warnings()).toEqual([]);
  });

  it('only checks autostart on later starts and keeps a visible window clickable', async () => {
    install({ 'plugin:autostart|is_enabled': () => true, 'plugin:window|is_visible': () => true });
    render(<DesktopApp />);
    await settle();
    expect(shell.calls('plugin:autostart|enable')).toEqual([]);
    expect(shell.calls('plugin:window|set_ignore_cursor_events')).toEqual([{ label: 'main', value: false }]);
    // Shown before the page listened (the first start's welcome): the bar opens.
    expect(document.querySelector('.pelko-command-bar')).not.toBeNull();
  });

  it('opens the bar and focuses the composer on a summons, never touching the window', async () => {
    install();
    render(<DesktopApp />);
    await settle();
    const seen: string[] = [];
    window.addEventListener('open-command-bar', () => seen.push('window'));
    document.addEventListener('open-command-bar', () => seen.push('document'));
    shell.invocations.length = 0;

    // The host shows the window itself, then announces the summons once, as a
    // host event; the page hears it once, on the window.
    await act(async () => shell.emit('open-command-bar'));
    await settle();
    expect(seen).toEqual(['window']);
    expect(screen.getAllByRole('textbox', { name: 'Command' })).toHaveLength(1);
    expect(screen.getByRole('textbox', { name: 'Command' })).toBe(document.activeElement);

    // A second summons while open does not toggle it closed, and takes the focus back.
    screen.getByRole('textbox', { name: 'Command' }).blur();
    await act(async () => shell.emit('open-command-bar'));
    await settle();
    expect(screen.getByRole('textbox', { name: 'Command' })).toBe(document.activeElement);

    // "open-settings" opens the Settings dialog over the bar (its module loads on this first opening).
    await act(async () => shell.emit('open-settings'));
    await settle();
    expect(await screen.findByRole('dialog')).toBeTruthy();
    expect(windowCommands()).toEqual([]);
    expect(shell.calls('show_command_bar')).toEqual([]);
    expect(warnings()).toEqual([]);
  });

  it('hides the window on Escape, and a summons after the hide does not show it again', async () => {
    install();
    render(<DesktopApp />);
    await settle();
    await act(async () => shell.emit('open-command-bar'));
    await settle();

    shell.invocations.length = 0;
    fireEvent.keyDown(window, { key: 'Escape' });
    await settle();
    expect(screen.queryByRole('textbox')).toBeNull();
    // The host hides the window and lets clicks through it.
    expect(shell.commands()).toEqual(['hide_command_bar']);

    // A late copy of a summons (or one the host has hidden again since) only
    // opens the bar; showing the window is the host's alone.
    shell.invocations.length = 0;
    await act(async () => shell.emit('open-command-bar'));
    await settle();
    expect(screen.getByRole('textbox', { name: 'Command' })).toBe(document.activeElement);
    expect(windowCommands()).toEqual([]);
    expect(shell.calls('show_command_bar')).toEqual([]);
  });

  it('logs its failures and keeps going', async () => {
    install({
      'plugin:autostart|is_enabled': () => {
        throw 'autostart unavailable';
      },
      'plugin:window|is_visible': () => {
        throw 'no window';
      },
      'plugin:event|listen': () => {
        throw 'Command plugin:event|listen not allowed by ACL';
      },
      get_desktop_shortcut: () => {
        throw 'no shortcut';
      },
    });
    render(<DesktopApp />);
    await settle();
    expect(shell.calls('plugin:event|listen')).toHaveLength(1);
    // A failed visibility check counts as hidden.
    expect(shell.calls('plugin:window|set_ignore_cursor_events')).toEqual([{ label: 'main', value: true }]);
    expect(warnings().sort()).toEqual([
      '[CommandInput] Failed to load desktop shortcut:',
      '[DesktopApp] Failed to bridge native events:',
      '[DesktopApp] Failed to enable autostart:',
    ]);
  });

  it('stops listening, undoes the styling and takes clicks again on unmount', async () => {
    install();
    document.body.style.margin = '8px';
    const { unmount } = render(<DesktopApp />);
    await settle();
    shell.invocations.length = 0;
    unmount();
    await settle();
    expect(shell.calls('plugin:event|unlisten').map((args) => args.event)).toEqual([
      'open-command-bar',
      'open-settings',
    ]);
    expect(shell.calls('plugin:window|set_ignore_cursor_events')).toEqual([{ label: 'main', value: false }]);
    expect(document.body.classList.contains('dark')).toBe(false);
    expect(document.body.style.margin).toBe('8px');
    expect(document.documentElement.style.overflow).toBe('');

    const dispatched = vi.fn();
    window.addEventListener('open-command-bar', dispatched);
    shell.emit('open-command-bar');
    expect(dispatched).not.toHaveBeenCalled();
  });
});
