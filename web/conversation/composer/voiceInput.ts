// Voice input: which recording format, the level meter, and where the
// transcription goes.

export const LEVEL_BARS = 18;
export const IDLE_LEVEL = 0.18;
export const LEVEL_INTERVAL_MS = 70;
export const MICROPHONE_PERMISSION_KEY = 'pelko:microphone-permission-granted:v1';
export const VOICE_MODEL = 'gpt-4o-mini-transcribe';

const RECORDING_TYPES: ReadonlyArray<[string, string]> = [
  ['audio/webm;codecs=opus', 'webm'],
  ['audio/webm', 'webm'],
  ['audio/mp4', 'm4a'],
  ['audio/ogg;codecs=opus', 'ogg'],
  ['audio/ogg', 'ogg'],
];

/** The first type the recorder supports, with the extension true to it; null when it supports none. */
export function recordingFormat(isSupported: (type: string) => boolean): { type: string; extension: string } | null {
  for (const [type, extension] of RECORDING_TYPES) {
    try {
      if (isSupported(type)) return { type, extension };
    } catch {
      // A recorder that cannot answer is asked about the next type.
    }
  }
  return null;
}

/** The extension of a type the recorder actually used. */
export function extensionOfType(type: string): string {
  const media = type.split(';')[0].trim().toLowerCase();
  if (media === 'audio/mp4' || media === 'audio/aac' || media === 'audio/x-m4a') return 'm4a';
  if (media === 'audio/ogg') return 'ogg';
  if (media === 'audio/wav' || media === 'audio/x-wav') return 'wav';
  if (media === 'audio/mpeg') return 'mp3';
  return 'webm';
}

export const idleLevels = () => Array.from({ length: LEVEL_BARS }, () => IDLE_LEVEL);

/** 18 bar heights from the analyser's frequency bins. */
export function levelBars(bins: ArrayLike<number>): number[] {
  const count = bins.length;
  return Array.from({ length: LEVEL_BARS }, (_, i) => {
    if (count === 0) return 0.16;
    const index = Math.min(count - 1, Math.floor((i * count) / LEVEL_BARS));
    return Math.max(0.16, Math.min(1, bins[index] / 160));
  });
}

/** The draft with a transcription added: replaced when empty, joined by one space unless it ends in white space. */
export function appendTranscription(draft: string, transcription: string): string {
  const text = transcription.trim();
  if (!text) return draft;
  if (!draft) return text;
  return /\s$/.test(draft) ? `${draft}${text}` : `${draft} ${text}`;
}
