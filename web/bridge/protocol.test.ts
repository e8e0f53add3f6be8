import { describe, expect, it } from 'vitest';
import { createFakeShell } from './fakeShell.testing';
import { invocationMismatch } from './protocol';
import type { ShellInterface } from './shell';

describe('page–host protocol', () => {
  it.each([
    ['a declared command with its arguments', 'plugin:event|unlisten', { event: 'open-settings', eventId: 3 }, null],
    ['optional bridge options left undefined', 'plugin:http|fetch_send', { rid: 1, extra: undefined }, null],
    ['a renamed command', 'plugin:window|show_window', { label: 'main' }, 'unknown command plugin:window|show_window'],
    ['a renamed argument', 'plugin:event|unlisten', { event: 'x', event_id: 3 }, 'plugin:event|unlisten: missing eventId, unexpected event_id'],
    ['a missing argument', 'set_desktop_shortcut', {}, 'set_desktop_shortcut: missing shortcut'],
    ['an argument for a command without any', 'read_clipboard_image', { label: 'main' }, 'read_clipboard_image: unexpected label'],
  ])('judges %s', (_, cmd, args, expected) => {
    expect(invocationMismatch(cmd, args)).toBe(expected);
  });

  it('makes the test host refuse what the real host would not know', async () => {
    const shell = createFakeShell({ get_desktop_shortcut: () => 'Alt+Space' });
    // Untyped on purpose: a call site outside the declaration.
    const raw = shell as unknown as { invoke(cmd: string, args: object): Promise<unknown> };
    await expect(raw.invoke('get_shortcut', {})).rejects.toMatch(/unknown command get_shortcut/);
    await expect(raw.invoke('set_desktop_shortcut', { accelerator: 'Alt+Space' })).rejects.toMatch(
      /missing shortcut/,
    );
    await expect((shell as ShellInterface).invoke('get_desktop_shortcut', {})).resolves.toBe('Alt+Space');
  });
});
