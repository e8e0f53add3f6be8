// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { CLIPBOARD_COPY_EVENT, consumeCopyMarker, copy } from './copy';

function recordCopies() {
  const texts: string[] = [];
  const listener = (event: Event) => texts.push((event as CustomEvent<{ text: string }>).detail.text);
  window.addEventListener(CLIPBOARD_COPY_EVENT, listener);
  return { texts, stop: () => window.removeEventListener(CLIPBOARD_COPY_EVENT, listener) };
}

function stubClipboard(writeText?: (text: string) => Promise<void>) {
  Object.defineProperty(navigator, 'clipboard', {
    configurable: true,
    value: writeText ? { writeText } : undefined,
  });
}

function stubCopyCommand(result: boolean | Error) {
  const exec = vi.fn(() => {
    if (result instanceof Error) throw result;
    return result;
  });
  Object.defineProperty(document, 'execCommand', { configurable: true, value: exec });
  return exec;
}

afterEach(() => {
  stubClipboard(undefined);
  consumeCopyMarker();
});

describe('copy', () => {
  it('writes through the clipboard interface and announces tracked copies only', async () => {
    const written: string[] = [];
    stubClipboard(async (text) => void written.push(text));
    const events = recordCopies();
    expect(await copy('tracked')).toBe(true);
    expect(await copy('untracked', { trackHistory: false })).toBe(true);
    events.stop();
    expect(written).toEqual(['tracked', 'untracked']);
    expect(events.texts).toEqual(['tracked']);
    expect(consumeCopyMarker()).toBe(false);
  });

  it('returns false for empty text without touching anything', async () => {
    const writeText = vi.fn(async () => {});
    stubClipboard(writeText);
    const events = recordCopies();
    expect(await copy('')).toBe(false);
    events.stop();
    expect(writeText).not.toHaveBeenCalled();
    expect(events.texts).toEqual([]);
  });

  it('falls back to the copy command, marks it once and removes its text area', async () => {
    stubClipboard(() => Promise.reject(new Error('not allowed')));
    let selected = '';
    const exec = stubCopyCommand(true);
    exec.mockImplementation(() => {
      const area = document.querySelector('textarea')!;
      selected = area.value.slice(area.selectionStart, area.selectionEnd);
      expect(area.readOnly).toBe(true);
      return true;
    });
    const events = recordCopies();
    expect(await copy('from fallback')).toBe(true);
    events.stop();
    expect(exec).toHaveBeenCalledWith('copy');
    expect(selected).toBe('from fallback');
    expect(document.querySelector('textarea')).toBeNull();
    expect(events.texts).toEqual(['from fallback']);
    expect(consumeCopyMarker()).toBe(true);
    expect(consumeCopyMarker()).toBe(false);
  });

  it.each([
    ['the command refuses', false],
    ['the command throws', new Error('boom')],
  ])('returns false and clears the marker when %s', async (_name, result) => {
    stubCopyCommand(result);
    const events = recordCopies();
    expect(await copy('text')).toBe(false);
    events.stop();
    expect(events.texts).toEqual([]);
    expect(consumeCopyMarker()).toBe(false);
    expect(document.querySelector('textarea')).toBeNull();
  });
});
