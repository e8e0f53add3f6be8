import { describe, expect, it } from 'vitest';
import { appendTranscription, extensionOfType, levelBars, recordingFormat } from './voiceInput';

describe('voice input', () => {
  it.each([
    ['', 'hello there', 'hello there'],
    ['Write', 'a poem', 'Write a poem'],
    ['Write ', 'a poem', 'Write a poem'],
    ['Line\n', 'next', 'Line\nnext'],
    ['Keep', '   ', 'Keep'],
  ])('%j + %j → %j', (draft, said, expected) => {
    expect(appendTranscription(draft, said)).toBe(expected);
  });

  it('records in the first supported type and names the file after it', () => {
    expect(recordingFormat((type) => type === 'audio/webm;codecs=opus')).toEqual({ type: 'audio/webm;codecs=opus', extension: 'webm' });
    expect(recordingFormat((type) => type === 'audio/mp4')).toEqual({ type: 'audio/mp4', extension: 'm4a' });
    expect(recordingFormat(() => false)).toBeNull();
    expect(extensionOfType('audio/mp4;codecs=mp4a.40.2')).toBe('m4a');
    expect(extensionOfType('audio/ogg;codecs=opus')).toBe('ogg');
  });

  it('turns frequency bins into 18 bars between 0.16 and 1', () => {
    const bins = Array.from({ length: 32 }, (_, i) => i * 10);
    const bars = levelBars(bins);
    expect(bars).toHaveLength(18);
    expect(bars[0]).toBe(0.16);
    expect(bars[17]).toBe(1);
    expect(levelBars([80])[5]).toBe(0.5);
  });
});
