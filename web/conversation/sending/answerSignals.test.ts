import { describe, expect, it, vi } from 'vitest';
import { fakeTimers } from '../chats/fakes.testing';
import { createAnswerReader, createChime, type SpeechEngine, type ToneContext } from './answerSignals';

function recordingContext() {
  const calls: string[] = [];
  const param = (name: string) => ({
    setValueAtTime: (v: number, t: number) => calls.push(`${name} set ${v}@${t}`),
    linearRampToValueAtTime: (v: number, t: number) => calls.push(`${name} linear ${v}@${t}`),
    exponentialRampToValueAtTime: (v: number, t: number) => calls.push(`${name} exp ${v}@${+t.toFixed(3)}`),
  });
  const context = {
    currentTime: 0,
    destination: {},
    createOscillator: () => ({ type: '', frequency: param('freq'), connect: () => {}, start: () => {}, stop: (t: number) => calls.push(`stop@${t}`) }),
    createGain: () => ({ gain: param('gain'), connect: () => {} }),
    close: vi.fn(),
  };
  return { context: context as unknown as ToneContext & { close: ReturnType<typeof vi.fn> }, calls };
}

describe('answer chime', () => {
  it('glides 392 → 494 → 523 Hz under a short envelope and is released after 420 ms', async () => {
    const timers = fakeTimers();
    const { context, calls } = recordingContext();
    createChime({ createContext: () => context, timers, log: vi.fn() }).play();
    expect(calls).toEqual([
      'freq set 392@0',
      'freq exp 494@0.09',
      'freq exp 523@0.2',
      'gain set 0@0',
      'gain linear 0.042@0.018',
      'gain exp 0.003@0.34',
      'stop@0.34',
    ]);
    timers.advance(419);
    expect(context.close).not.toHaveBeenCalled();
    timers.advance(1);
    await vi.waitFor(() => expect(context.close).toHaveBeenCalled());
  });

  it('logs when sound is unavailable', () => {
    const log = vi.fn();
    createChime({ createContext: () => { throw new Error('no audio'); }, timers: fakeTimers(), log }).play();
    expect(log).toHaveBeenCalledWith('[Sound] Failed to play notification sound:', expect.any(Error));
  });
});

describe('read-aloud', () => {
  it('cancels an earlier reading and speaks 500 ms later; a failure is reported', () => {
    const timers = fakeTimers();
    const onFailure = vi.fn();
    const engine: SpeechEngine = { cancel: vi.fn(), speak: vi.fn((_t, _s, onError) => onError()) };
    createAnswerReader({ engine, timers, onFailure }).readAloud('hello');
    timers.advance(499);
    expect(engine.speak).not.toHaveBeenCalled();
    timers.advance(1);
    expect(engine.cancel).toHaveBeenCalled();
    expect(engine.speak).toHaveBeenCalledWith('hello', { lang: 'en-US', rate: 1, pitch: 1, volume: 1 }, onFailure);
    expect(onFailure).toHaveBeenCalledTimes(1);
  });
});
