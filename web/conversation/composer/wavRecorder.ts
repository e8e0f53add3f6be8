// A recorder for webviews whose MediaRecorder can encode no audio type at all
// (WebKitGTK on GStreamer before 1.24.9 without an AAC encoder): the
// microphone's samples are taken from the audio graph and kept as WAV.

export const WAV_TYPE = 'audio/wav';
/** Speech needs no more; it keeps a long recording well below upload limits. */
export const SPEECH_RATE = 16000;
const PROCESSOR_FRAMES = 4096;

/** Turns float samples at `inputRate` into 16-bit samples at `outputRate`, chunk by chunk. */
export class Downsampler {
  private readonly step: number;
  private next: number;
  private seen = 0;
  private sum = 0;
  private count = 0;

  constructor(inputRate: number, outputRate: number) {
    this.step = inputRate / Math.min(outputRate, inputRate);
    this.next = this.step;
  }

  /** Each output sample is the mean of the input samples it stands for. */
  push(samples: ArrayLike<number>): Int16Array<ArrayBuffer> {
    const out: number[] = [];
    for (let i = 0; i < samples.length; i++) {
      this.sum += samples[i];
      this.count++;
      this.seen++;
      if (this.seen >= this.next) {
        const value = Math.max(-1, Math.min(1, this.sum / this.count));
        out.push(Math.round(value < 0 ? value * 0x8000 : value * 0x7fff));
        this.sum = 0;
        this.count = 0;
        this.next += this.step;
      }
    }
    return Int16Array.from(out);
  }
}

/** A mono 16-bit PCM WAV file of the chunks. */
export function encodeWav(chunks: readonly Int16Array<ArrayBuffer>[], rate: number): Blob {
  const bytes = chunks.reduce((total, chunk) => total + chunk.byteLength, 0);
  const header = new DataView(new ArrayBuffer(44));
  const ascii = (offset: number, text: string) => {
    for (let i = 0; i < text.length; i++) header.setUint8(offset + i, text.charCodeAt(i));
  };
  ascii(0, 'RIFF');
  header.setUint32(4, 36 + bytes, true);
  ascii(8, 'WAVE');
  ascii(12, 'fmt ');
  header.setUint32(16, 16, true);
  header.setUint16(20, 1, true);
  header.setUint16(22, 1, true);
  header.setUint32(24, rate, true);
  header.setUint32(28, rate * 2, true);
  header.setUint16(32, 2, true);
  header.setUint16(34, 16, true);
  ascii(36, 'data');
  header.setUint32(40, bytes, true);
  return new Blob([header, ...chunks], { type: WAV_TYPE });
}

/** Records `stream` as WAV; `onStop` gets the whole file once stop() is called. */
export class WavRecorder {
  readonly mimeType = WAV_TYPE;
  private context: AudioContext | null = null;
  private chunks: Int16Array<ArrayBuffer>[] = [];
  private rate = SPEECH_RATE;

  constructor(
    private readonly stream: MediaStream,
    private readonly onStop: (recording: Blob) => void,
  ) {}

  start(): void {
    const context = new AudioContext();
    const source = context.createMediaStreamSource(this.stream);
    const processor = context.createScriptProcessor(PROCESSOR_FRAMES, 1, 1);
    const downsampler = new Downsampler(context.sampleRate, SPEECH_RATE);
    this.rate = Math.min(SPEECH_RATE, context.sampleRate);
    processor.onaudioprocess = (event) => {
      if (this.context) this.chunks.push(downsampler.push(event.inputBuffer.getChannelData(0)));
    };
    // A processor runs only while it leads to the output; the muted gain keeps it silent.
    const mute = context.createGain();
    mute.gain.value = 0;
    source.connect(processor);
    processor.connect(mute);
    mute.connect(context.destination);
    this.context = context;
  }

  stop(): void {
    const context = this.context;
    if (!context) return;
    this.context = null;
    void context.close().catch(() => undefined);
    const recording = encodeWav(this.chunks, this.rate);
    this.chunks = [];
    this.onStop(recording);
  }
}
