import { describe, expect, it } from 'vitest';
import { shortcutForDisplay, shortcutForHost, shortcutFromKeyPress } from './shortcutWords';

const press = (code: string, mods: Partial<Record<'ctrlKey' | 'metaKey' | 'altKey' | 'shiftKey', boolean>> = {}) => ({
  code,
  ctrlKey: false,
  metaKey: false,
  altKey: false,
  shiftKey: false,
  ...mods,
});

describe('hotkeys in the platform words', () => {
  it.each([
    ['CommandOrControl+Shift+Space', false, 'Ctrl+Shift+Space'],
    ['CommandOrControl+Shift+Space', true, 'Cmd+Shift+Space'],
    ['Cmd+Alt+K', false, 'Ctrl+Alt+K'],
    ['Ctrl+Alt+K', true, 'Ctrl+Alt+K'],
  ])('%s (mac: %s) shows as %s', (shortcut, mac, shown) => {
    expect(shortcutForDisplay(shortcut, mac)).toBe(shown);
  });

  it('sends Ctrl as the command key off a Mac, and as it is on one', () => {
    expect(shortcutForHost('Ctrl+Shift+K', false)).toBe('CommandOrControl+Shift+K');
    expect(shortcutForHost('Ctrl+Shift+K', true)).toBe('Ctrl+Shift+K');
  });

  it.each([
    ['Ctrl+Shift+Space', press('Space', { ctrlKey: true, shiftKey: true }), false],
    ['Ctrl+Alt+1', press('Digit1', { ctrlKey: true, altKey: true }), false],
    ['Cmd+Shift+K', press('KeyK', { metaKey: true, shiftKey: true }), true],
    ['F9', press('F9'), false],
    [null, press('ControlLeft', { ctrlKey: true }), false],
    [null, press('KeyK'), false],
    [null, press('KeyK', { shiftKey: true }), false],
    [null, press('KeyK', { metaKey: true }), false],
  ])('records %s', (expected, keys, mac) => {
    expect(shortcutFromKeyPress(keys, mac)).toBe(expected);
  });
});
