// Recording a spoken message and turning it into text in the draft.
import { useCallback, useEffect, useRef, useState } from 'react';
import { isTranscriptionNotConfigured, TRANSCRIPTION_NOT_CONFIGURED } from './accountUploads';
import { extensionOfType, idleLevels, LEVEL_INTERVAL_MS, levelBars, MICROPHONE_PERMISSION_KEY, recordingFormat } from './voiceInput';
import { loadModule } from '../../bootstrap/moduleLoader';

export interface VoiceInputOptions {
  signedIn: boolean;
  t(phrase: string): string;
  notifyError(text: string): void;
  transcribe(recording: Blob, fileName: string): Promise<string>;
  /** Adds the transcription to the current draft. */
  onText(text: string): void;
  storage: Pick<Storage, 'getItem' | 'setItem'> | null;
}

interface Recorder {
  start(): void;
  stop(): void;
}

interface Recording {
  stream: MediaStream;
  recorder: Recorder;
  chunks: Blob[];
  context: AudioContext | null;
  timer: number | null;
  discard: boolean;
}

/**
 * The platform's recorder in the first type it supports; WAV from the audio
 * graph when it supports none (its recorder would fail on start).
 */
async function openRecorder(stream: MediaStream, onChunk: (data: Blob) => void, onStop: (type: string) => void): Promise<Recorder> {
  const format = typeof MediaRecorder === 'undefined' ? null : recordingFormat((type) => MediaRecorder.isTypeSupported(type));
  if (!format) {
    // Loaded only where it is needed: most webviews record by themselves.
    const wav = await loadModule('wavRecorder', () => import('./wavRecorder'));
    if (!wav) throw new Error('The WAV recorder could not be loaded.');
    return new wav.WavRecorder(stream, (recording) => {
      onChunk(recording);
      onStop(recording.type);
    });
  }
  const recorder = new MediaRecorder(stream, { mimeType: format.type });
  recorder.ondataavailable = (event) => onChunk(event.data);
  recorder.onstop = () => onStop(recorder.mimeType || format.type);
  return recorder;
}

export function useVoiceInput(options: VoiceInputOptions) {
  const [recording, setRecording] = useState(false);
  const [transcribing, setTranscribing] = useState(false);
  const [levels, setLevels] = useState(idleLevels);
  const active = useRef<Recording | null>(null);
  const permissionKnown = useRef(false);
  const optionsRef = useRef(options);
  useEffect(() => {
    optionsRef.current = options;
  });

  const rememberPermission = () => {
    permissionKnown.current = true;
    try {
      optionsRef.current.storage?.setItem(MICROPHONE_PERMISSION_KEY, 'true');
    } catch {
      // Only this page life remembers it.
    }
  };

  const release = (current: Recording) => {
    if (current.timer !== null) window.clearInterval(current.timer);
    current.stream.getTracks().forEach((track) => track.stop());
    void current.context?.close().catch(() => undefined);
  };

  useEffect(() => () => {
    if (active.current) {
      active.current.discard = true;
      release(active.current);
      try {
        active.current.recorder.stop();
      } catch {
        // Already stopped.
      }
    }
  }, []);

  /** Asks for the microphone once, ahead of the click that starts recording. */
  const prime = useCallback(async () => {
    if (permissionKnown.current || recording || transcribing) return;
    if (optionsRef.current.storage?.getItem(MICROPHONE_PERMISSION_KEY) === 'true') {
      permissionKnown.current = true;
      return;
    }
    const devices = navigator.mediaDevices;
    if (!devices?.getUserMedia) return;
    try {
      const status = await navigator.permissions?.query({ name: 'microphone' as PermissionName }).catch(() => null);
      if (status?.state === 'granted') {
        rememberPermission();
        return;
      }
      const stream = await devices.getUserMedia({ audio: true });
      stream.getTracks().forEach((track) => track.stop());
      rememberPermission();
    } catch (error) {
      console.warn('[CommandInput] Microphone permission request failed:', error);
    }
  }, [recording, transcribing]);

  const finish = async (current: Recording, type: string) => {
    const blob = new Blob(current.chunks, { type });
    setRecording(false);
    setLevels(idleLevels());
    if (current.discard || blob.size === 0) return;
    const { t, notifyError } = optionsRef.current;
    if (!optionsRef.current.signedIn) {
      notifyError(t('Please log in to use voice input.'));
      return;
    }
    setTranscribing(true);
    try {
      const text = await optionsRef.current.transcribe(blob, `pelko-voice.${extensionOfType(type)}`);
      if (text) optionsRef.current.onText(text);
    } catch (error) {
      console.warn('[CommandInput] Voice transcription failed:', error);
      if (isTranscriptionNotConfigured(error)) notifyError(t(TRANSCRIPTION_NOT_CONFIGURED));
      else notifyError(error instanceof Error && error.message ? error.message : t('Failed to transcribe voice.'));
    } finally {
      setTranscribing(false);
      setLevels(idleLevels());
    }
  };

  const start = async () => {
    const { t, notifyError } = optionsRef.current;
    if (!optionsRef.current.signedIn) {
      notifyError(t('Please log in to use voice input.'));
      return;
    }
    if (!navigator.mediaDevices?.getUserMedia || (typeof MediaRecorder === 'undefined' && typeof AudioContext === 'undefined')) {
      notifyError(t('Microphone is unavailable in this browser.'));
      return;
    }
    let stream: MediaStream | null = null;
    let current: Recording | null = null;
    try {
      stream = await navigator.mediaDevices.getUserMedia({ audio: true });
      const chunks: Blob[] = [];
      const recorder = await openRecorder(
        stream,
        (data) => {
          if (data && data.size > 0) chunks.push(data);
        },
        (type) => {
          if (!current) return;
          release(current);
          if (active.current === current) active.current = null;
          void finish(current, type);
        },
      );
      rememberPermission();
      current = { stream, recorder, chunks, context: null, timer: null, discard: false };
      try {
        const context = new AudioContext();
        const analyser = context.createAnalyser();
        analyser.fftSize = 64;
        analyser.smoothingTimeConstant = 0.78;
        context.createMediaStreamSource(stream).connect(analyser);
        const bins = new Uint8Array(analyser.frequencyBinCount);
        current.context = context;
        current.timer = window.setInterval(() => {
          analyser.getByteFrequencyData(bins);
          setLevels(levelBars(bins));
        }, LEVEL_INTERVAL_MS);
      } catch {
        // No meter: recording still works.
      }
      active.current = current;
      recorder.start();
      setRecording(true);
    } catch (error) {
      if (current) {
        release(current);
        if (active.current === current) active.current = null;
      }
      stream?.getTracks().forEach((track) => track.stop());
      console.warn('[CommandInput] Voice recording failed:', error);
      notifyError(t('Microphone access was not granted.'));
    }
  };

  const stop = () => active.current?.recorder.stop();

  /** Escape while recording: stop and throw the recording away. */
  const cancel = () => {
    const current = active.current;
    if (!current) return;
    current.discard = true;
    current.recorder.stop();
  };

  const toggle = () => {
    if (transcribing) return;
    if (recording) stop();
    else void start();
  };

  return { recording, transcribing, levels, prime, toggle, cancel };
}
