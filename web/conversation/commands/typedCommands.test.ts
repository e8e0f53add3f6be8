import { describe, expect, it, vi } from 'vitest';
import { registerCommandOpener, runTypedCommand, typedCommandOf } from './typedCommands';

describe('typed commands', () => {
  it.each([
    ['invite to pelko', 'invite'],
    ['  Invite\u200B   to PELKO ', 'invite'],
    ['download macos app', 'download'],
    ['Download Pelko plugin', 'plugin'],
    ['install to my iphone home screen', 'install'],
    ['send-feedback', 'feedback'],
    ['invite to pelko please', null],
  ])('%j is %s', (text, command) => {
    expect(typedCommandOf(text)).toBe(command);
  });

  it('hands chat commands to the registered opener, and only logs without one', () => {
    const effects = { download: vi.fn(), notifySuccess: vi.fn(), t: (p: string) => p };
    const info = vi.spyOn(console, 'info').mockImplementation(() => {});
    runTypedCommand('invite', effects);
    expect(info).toHaveBeenCalledTimes(1);
    const opener = vi.fn();
    const remove = registerCommandOpener(opener);
    runTypedCommand('install', effects);
    expect(opener).toHaveBeenLastCalledWith('install', 'Install to my phone');
    runTypedCommand('install', effects, ' Install to my iPhone ');
    expect(opener).toHaveBeenLastCalledWith('install', 'Install to my iPhone');
    remove();
    runTypedCommand('plugin', effects);
    expect(effects.download).toHaveBeenCalledWith('./downloads/pelko-codex-plugin.zip', 'pelko-codex-plugin.zip');
    expect(effects.notifySuccess).toHaveBeenCalledWith('Downloading pelko-codex-plugin.zip...');
    info.mockRestore();
  });
});
