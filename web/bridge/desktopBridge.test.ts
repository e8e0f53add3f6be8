import { describe, expect, it } from 'vitest';
import { createDesktopBridge } from './desktopBridge';
import { createFakeShell } from './fakeShell.testing';
import { HostError } from './shell';

describe('desktop bridge', () => {
  it('asks the host to show and hide the bar, and nothing else', async () => {
    const shell = createFakeShell();
    const bridge = createDesktopBridge(shell);
    await bridge.showWindow();
    await bridge.hideWindow();
    expect(shell.invocations).toEqual([
      { cmd: 'show_command_bar', args: {} },
      { cmd: 'hide_command_bar', args: {} },
    ]);
  });

  it('rejects with an Error that carries the host kind and text', async () => {
    const shell = createFakeShell({
      set_desktop_shortcut: () => {
        throw { kind: 'shortcut', message: 'Shortcut cannot be empty' };
      },
      read_clipboard_image: () => {
        throw { kind: 'surprise', message: 'a kind this page does not know' };
      },
    });
    const bridge = createDesktopBridge(shell);
    const refused = await bridge.setShortcut('   ').catch((error: unknown) => error);
    expect(refused).toBeInstanceOf(HostError);
    expect(refused).toMatchObject({ kind: 'shortcut', message: 'Shortcut cannot be empty' });
    await expect(bridge.readClipboardImage()).rejects.toMatchObject({ kind: 'io' });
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
