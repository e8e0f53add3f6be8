import { describe, expect, it, vi } from 'vitest';
import { CLOSED_SETTINGS, escapeSettings, memorySnippetFrom, openSettings } from './settingsDialogState';
import { DEFAULT_SHORTCUT, resetHotkey, saveHotkey } from './settingsHotkey';

const t = (key: string, values?: Record<string, unknown>) =>
  values ? `${key}|${JSON.stringify(values)}` : key;

describe('hotkey save and reset', () => {
  it('refuses a blank shortcut without calling the host', async () => {
    const set = vi.fn(async (s: string) => s);
    expect(await saveHotkey('   ', set, t)).toEqual({ error: 'Enter a shortcut.', success: '' });
    expect(set).not.toHaveBeenCalled();
  });

  it('shows the shortcut as the host stored it', async () => {
    const set = vi.fn(async () => 'CommandOrControl+Alt+K');
    expect(await saveHotkey('  cmd+alt+k ', set, t)).toEqual({
      field: 'CommandOrControl+Alt+K',
      error: '',
      success: 'Shortcut updated',
      notify: { kind: 'success', text: 'Shortcut updated to {shortcut}|{"shortcut":"CommandOrControl+Alt+K"}' },
    });
    expect(set).toHaveBeenCalledWith('cmd+alt+k');
  });

  it.each([
    ['a host refusal text', 'Shortcut is already in use', 'Shortcut is already in use'],
    ['an error', new Error('bad accelerator'), 'bad accelerator'],
    ['nothing usable', {}, 'Failed to update shortcut'],
  ])('shows %s as the failure', async (_name, failure, text) => {
    const outcome = await saveHotkey('Ctrl+K', () => Promise.reject(failure), t);
    expect(outcome).toEqual({ error: text, success: '', notify: { kind: 'error', text } });
  });

  it('resets to the default, and stops quietly without a host', async () => {
    expect(await resetHotkey(async (s) => s, t)).toMatchObject({
      field: DEFAULT_SHORTCUT,
      success: 'Shortcut reset to default',
      notify: { kind: 'success', text: `Shortcut reset to {shortcut}|{"shortcut":"${DEFAULT_SHORTCUT}"}` },
    });
    expect(await resetHotkey(undefined, t)).toEqual({ field: DEFAULT_SHORTCUT, error: '', success: '' });
    expect((await resetHotkey(() => Promise.reject(''), t)).error).toBe('Failed to reset shortcut');
  });
});

describe('dialog views', () => {
  it('steps back snippet → memory → agent → main, then closes', () => {
    let state = openSettings(CLOSED_SETTINGS, { view: 'snippet', agentId: '1:2', snippet: { name: 'a', body: 'a' } });
    const views: string[] = [state.view];
    for (;;) {
      const next = escapeSettings(state);
      if (next === null) break;
      state = next;
      views.push(state.view);
    }
    expect(views).toEqual(['snippet', 'memory', 'agent', 'main']);
    expect(state.agentId).toBeNull();
    expect(state.snippet).toBeNull();
  });

  it('names a snippet by its first three words and caps its body', () => {
    expect(memorySnippetFrom('  one\n two\tthree four ')).toEqual({ name: 'one two three', body: '  one\n two\tthree four ' });
    expect(memorySnippetFrom('   ', 'Fragment').name).toBe('Fragment');
    expect(memorySnippetFrom('x'.repeat(100005)).body).toHaveLength(100000);
  });
});
