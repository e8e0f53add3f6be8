import { describe, expect, it } from 'vitest';
import { createDesktopBridge } from './desktopBridge';
import { createFakeShell } from './fakeShell.testing';

const refusal = 'Command plugin:window|request_user_attention not allowed by ACL';

describe('desktop bridge', () => {
  it('shows step by step and rejects with the attention refusal once the window is up', async () => {
    const shell = createFakeShell({
      'plugin:window|request_user_attention': () => {
        throw refusal;
      },
    });
    await expect(createDesktopBridge(shell).showWindow()).rejects.toBe(refusal);
    expect(shell.invocations).toEqual([
      { cmd: 'plugin:window|set_ignore_cursor_events', args: { label: 'main', value: false } },
      { cmd: 'plugin:window|show', args: { label: 'main' } },
      { cmd: 'plugin:window|set_focus', args: { label: 'main' } },
      { cmd: 'plugin:window|request_user_attention', args: { label: 'main', value: { type: 'Critical' } } },
    ]);
  });

  it('stops at the first failed step', async () => {
    const shell = createFakeShell({
      'plugin:window|set_ignore_cursor_events': () => {
        throw 'no window';
      },
    });
    await expect(createDesktopBridge(shell).hideWindow()).rejects.toBe('no window');
    expect(shell.commands()).toEqual(['plugin:window|set_ignore_cursor_events']);
  });

  it('sends the host commands with their declared arguments', async () => {
    const image = { data_url: 'data:image/png;base64,AA==', width: 1, height: 1 };
    const shell = createFakeShell({
      set_desktop_shortcut: ({ shortcut }) => shortcut.replace('Cmd', 'CommandOrControl'),
      read_clipboard_image: () => image,
    });
    const bridge = createDesktopBridge(shell);
    expect(await bridge.setShortcut('Cmd+Shift+Space')).toBe('CommandOrControl+Shift+Space');
    expect(await bridge.readClipboardImage()).toEqual(image);
    expect(shell.calls('set_desktop_shortcut')).toEqual([{ shortcut: 'Cmd+Shift+Space' }]);
  });
});
