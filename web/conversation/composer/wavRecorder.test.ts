import { describe, expect, it } from 'vitest';
import { Downsampler, encodeWav } from './wavRecorder';

describe('WAV recording', () => {
  it('averages each group of input samples into one 16-bit sample, across chunk boundaries', () => {
    const down = new Downsampler(48000, 16000);
    const first = down.push([0.5, 0.5, 0.5, 1, 1]);
    const second = down.push([1, -1, -1, -1, 2, 2]);
    expect([...first, ...second]).toEqual([16384, 32767, -32768]);
    // Nothing is left over from the unfinished group's start.
    expect([...down.push([2])]).toEqual([32767]);
  });

  it('keeps a rate that is already low enough', () => {
    expect([...new Downsampler(8000, 16000).push([0, -0.5, 0.25])]).toEqual([0, -16384, 8192]);
  });

  it('writes a mono 16-bit PCM file whose header matches its data', async () => {
    const blob = encodeWav([Int16Array.from([1, -2]), Int16Array.from([3])], 16000);
    expect(blob.type).toBe('audio/wav');
    const view = new DataView(await blob.arrayBuffer());
    const ascii = (at: number) => String.fromCharCode(...new Uint8Array(view.buffer, at, 4));
    expect([ascii(0), ascii(8), ascii(12), ascii(36)]).toEqual(['RIFF', 'WAVE', 'fmt ', 'data']);
    expect(view.byteLength).toBe(44 + 6);
    expect(view.getUint32(4, true)).toBe(view.byteLength - 8);
    expect([view.getUint16(20, true), view.getUint16(22, true), view.getUint32(24, true), view.getUint32(28, true), view.getUint16(32, true), view.getUint16(34, true)]).toEqual([
      1, 1, 16000, 32000, 2, 16,
    ]);
    expect(view.getUint32(40, true)).toBe(6);
    expect([view.getInt16(44, true), view.getInt16(46, true), view.getInt16(48, true)]).toEqual([1, -2, 3]);
  });
});
