import { describe, expect, it } from 'vitest';
import { readFileSync } from 'node:fs';
// @ts-expect-error -- the generator is plain JavaScript for node, without types
import { readProtocol, renderTs, TS_FILE } from '../../protocol/generate.mjs';
import { createFakeShell } from './fakeShell.testing';
import { invocationMismatch } from './protocol';
import type { ShellInterface } from './shell';

describe('page–host protocol', () => {
  it.each([
    ['a declared command with its arguments', 'plugin:event|unlisten', { event: 'open-settings', eventId: 3 }, null],
    ['optional bridge options left undefined', 'plugin:http|fetch_send', { rid: 1, extra: undefined }, null],
    ['a renamed command', 'plugin:window|show_window', { label: 'main' }, 'unknown command plugin:window|show_window'],
    ['a command the page no longer sends', 'plugin:window|request_user_attention', { label: 'main' }, 'unknown command plugin:window|request_user_attention'],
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
    await expect(raw.invoke('get_shortcut', {})).rejects.toMatchObject({
      kind: 'not_allowed',
      message: expect.stringMatching(/unknown command get_shortcut/),
    });
    await expect(raw.invoke('set_desktop_shortcut', { accelerator: 'Alt+Space' })).rejects.toMatchObject({
      message: expect.stringMatching(/missing shortcut/),
    });
    await expect((shell as ShellInterface).invoke('get_desktop_shortcut', {})).resolves.toBe('Alt+Space');
  });

  it('is generated from the current protocol file', () => {
    // Regenerate with: node protocol/generate.mjs ts
    expect(readFileSync(TS_FILE as string, 'utf8')).toBe((renderTs as (p: unknown) => string)(readProtocol()));
  });
});
