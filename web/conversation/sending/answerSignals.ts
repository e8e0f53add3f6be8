// What an arriving answer sounds like: a short rising chime, and optionally the
// answer read aloud.
import type { Logger, Timers } from '../chats/effects';

export interface AnswerChime {
  play(): void;
}

export interface AnswerReader {
  /** Reads the text 500 ms from now, cancelling an earlier reading first. */
  readAloud(text: string): void;
}

/** The parts of the Web Audio interface the chime uses. */
export interface ToneContext {
  readonly currentTime: number;
  createOscillator(): {
    type: string;
    frequency: {
      setValueAtTime(value: number, time: number): unknown;
      exponentialRampToValueAtTime(value: number, time: number): unknown;
    };
    connect(node: unknown): unknown;
    start(time: number): void;
    stop(time: number): void;
  };
  createGain(): {
    gain: {
      setValueAtTime(value: number, time: number): unknown;
      linearRampToValueAtTime(value: number, time: number): unknown;
      exponentialRampToValueAtTime(value: number, time: number): unknown;
    };
    connect(node: unknown): unknown;
  };
  readonly destination: unknown;
  close(): Promise<void> | void;
}

export const CHIME_RELEASE_MS = 420;

export function createChime(options: { createContext: () => ToneContext; timers: Timers; log: Logger }): AnswerChime {
  return {
    play() {
      try {
        const context = options.createContext();
        const start = context.currentTime;
        const oscillator = context.createOscillator();
        const gain = context.createGain();
        oscillator.type = 'sine';
        oscillator.frequency.setValueAtTime(392, start);
        oscillator.frequency.exponentialRampToValueAtTime(494, start + 0.09);
        oscillator.frequency.exponentialRampToValueAtTime(523, start + 0.2);
        gain.gain.setValueAtTime(0, start);
        gain.gain.linearRampToValueAtTime(0.042, start + 0.018);
        gain.gain.exponentialRampToValueAtTime(0.003, start + 0.34);
        oscillator.connect(gain);
        gain.connect(context.destination);
        oscillator.start(start);
        oscillator.stop(start + 0.34);
        options.timers.setTimeout(() => {
          Promise.resolve()
            .then(() => context.close())
            .catch(() => undefined);
        }, CHIME_RELEASE_MS);
      } catch (error) {
        options.log('[Sound] Failed to play notification sound:', error);
      }
    },
  };
}

/** The parts of speech synthesis the reader uses. */
export interface SpeechEngine {
  cancel(): void;
  speak(text: string, settings: { lang: string; rate: number; pitch: number; volume: number }, onError: () => void): void;
}

export const READ_ALOUD_DELAY_MS = 500;

export function createAnswerReader(options: {
  engine: SpeechEngine | null;
  timers: Timers;
  onFailure: () => void;
}): AnswerReader {
  return {
    readAloud(text) {
      options.timers.setTimeout(() => {
        try {
          if (!options.engine) throw new Error('Speech synthesis is not available');
          options.engine.cancel();
          options.engine.speak(text, { lang: 'en-US', rate: 1, pitch: 1, volume: 1 }, options.onFailure);
        } catch {
          options.onFailure();
        }
      }, READ_ALOUD_DELAY_MS);
    },
  };
}

/** The page's Web Audio and speech synthesis, when it has them. */
export function browserToneContext(): ToneContext {
  const Context =
    (globalThis as { AudioContext?: new () => ToneContext }).AudioContext ??
    (globalThis as { webkitAudioContext?: new () => ToneContext }).webkitAudioContext;
  if (!Context) throw new Error('Web Audio is not available');
  return new Context();
}

export function browserSpeechEngine(): SpeechEngine | null {
  const synthesis = globalThis.speechSynthesis;
  const Utterance = globalThis.SpeechSynthesisUtterance;
  if (!synthesis || !Utterance) return null;
  return {
    cancel: () => synthesis.cancel(),
    speak(text, settings, onError) {
      const utterance = new Utterance(text);
      Object.assign(utterance, settings);
      utterance.onerror = (event) => {
        // Cancelling an earlier reading is not a failure of this one.
        if (event.error !== 'interrupted' && event.error !== 'canceled') onError();
      };
      synthesis.speak(utterance);
    },
  };
}
