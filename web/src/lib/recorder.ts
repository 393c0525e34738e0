// Voice and video notes: capture through the web view's media recorder, the live sound level for
// the recorder bar, and the 64-byte waveform a voice note carries.
import { VIDEO_NOTE_MAX_MS, VOICE_NOTE_MAX_MS } from '@kelo/shared';
import { useSettings } from '../stores';

export type NoteKind = 'voice' | 'video_note';

/** The longest note of each kind. */
export const NOTE_LIMIT_MS: Readonly<Record<NoteKind, number>> = {
  voice: VOICE_NOTE_MAX_MS,
  video_note: VIDEO_NOTE_MAX_MS,
};

// AAC is never asked for by codec name: a recorder may claim it and then write an empty file.
export const AUDIO_TYPES = [
  'audio/webm;codecs=opus',
  'audio/ogg;codecs=opus',
  'audio/mp4',
  'audio/webm',
] as const;
export const VIDEO_TYPES = [
  'video/webm;codecs=vp9,opus',
  'video/webm;codecs=vp8,opus',
  'video/mp4',
  'video/webm',
] as const;

const WAVEFORM_BUCKETS = 64;
const PLACEHOLDER_LEVEL = 0.25;
const SLICE_MS = 250;
const LEVEL_EVERY_MS = 60;
const FFT_SIZE = 1024;
const AUDIO_BITS = 64_000;
const VIDEO_BITS = 1_200_000;

/** What a recorded note adds to an upload. */
export interface NoteMeta {
  kind: NoteKind;
  /** Whole milliseconds. */
  durationMs: number;
  /** The packed waveform (standard Base64); voice notes only. */
  waveform?: string;
}

export interface RecordedNote {
  file: File;
  kind: NoteKind;
  durationMs: number;
  waveform: string;
}

/** True when the web view can record and capture the microphone and camera. */
export function recordingSupported(): boolean {
  return (
    typeof MediaRecorder !== 'undefined' &&
    typeof navigator !== 'undefined' &&
    typeof navigator.mediaDevices?.getUserMedia === 'function'
  );
}

/** The first container of the kind's list the recorder takes; none means its own default. */
export function pickMime(kind: NoteKind): string | undefined {
  if (typeof MediaRecorder === 'undefined') return undefined;
  const types = kind === 'voice' ? AUDIO_TYPES : VIDEO_TYPES;
  return types.find((type) => MediaRecorder.isTypeSupported(type));
}

export function extensionFor(type: string): string {
  if (type.startsWith('audio/mp4')) return 'm4a';
  if (type.startsWith('video/mp4')) return 'mp4';
  if (type.includes('ogg')) return 'ogg';
  return 'webm';
}

/**
 * The peak of each of `buckets` stretches of the levels, scaled to 0–255 against the loudest
 * level (at least 0.01, so silence stays flat), as standard Base64.
 */
export function packWaveform(levels: readonly number[], buckets = WAVEFORM_BUCKETS): string {
  const n = levels.length;
  let loudest = 0.01;
  for (const level of levels) loudest = Math.max(loudest, level);
  const bytes = new Uint8Array(buckets);
  for (let i = 0; i < buckets; i += 1) {
    const from = Math.floor((i * n) / buckets);
    const to = Math.min(n, Math.max(from + 1, Math.floor(((i + 1) * n) / buckets)));
    let peak = 0;
    for (let j = from; j < to; j += 1) peak = Math.max(peak, levels[j] ?? 0);
    // Multiplying first keeps exact halves exact (0.005 of 0.01 is 127.5, which rounds up).
    bytes[i] = Math.round((peak * 255) / loudest);
  }
  return btoa(String.fromCharCode(...bytes));
}

/** 64 bytes in standard Base64: 21 full groups, then one byte and its padding. */
const PACKED_WAVEFORM = /^[A-Za-z0-9+/]{86}==$/;

/** Bar heights (0–1) of a packed waveform: one per byte, or placeholders without one. */
export function unpackWaveform(
  packed: string | null | undefined,
  buckets = WAVEFORM_BUCKETS,
): number[] {
  const placeholder = () => new Array<number>(buckets).fill(PLACEHOLDER_LEVEL);
  // Only the contract's form: standard Base64 with padding, 64 levels in 88 characters (atob
  // alone would also take unpadded, blank-strewn or shorter texts).
  if (!packed || !PACKED_WAVEFORM.test(packed)) return placeholder();
  return Array.from(atob(packed), (char) => Math.max(0.08, char.charCodeAt(0) / 255));
}

/** "2026-01-31T09:05:07.123Z" as "2026-01-31T09-05-07-123Z", fit for a file name. */
function fileStamp(now: Date): string {
  return now.toISOString().replace(/[:.]/g, '-');
}

function captureConstraints(kind: NoteKind): MediaStreamConstraints {
  const { audio, devices } = useSettings.getState();
  const microphone = devices.microphone;
  const camera = devices.camera;
  return {
    audio: {
      ...(microphone ? { deviceId: { exact: microphone } } : {}),
      echoCancellation: audio.echoCancellation,
      noiseSuppression: audio.noiseSuppression,
      autoGainControl: audio.autoGainControl,
    },
    video:
      kind === 'video_note'
        ? {
            ...(camera ? { deviceId: { exact: camera } } : { facingMode: 'user' }),
            width: { ideal: 480 },
            height: { ideal: 480 },
            aspectRatio: { ideal: 1 },
            frameRate: { ideal: 30 },
          }
        : false,
  };
}

/** The sound level of a stream, sampled every 60 ms on an audio context of its own. */
class LevelMeter {
  private constructor(
    private readonly context: AudioContext,
    private readonly timer: ReturnType<typeof setInterval>,
  ) {}

  /** None when the web view cannot analyse the stream: the note then records without levels. */
  static start(stream: MediaStream, onSample: (rms: number) => void): LevelMeter | null {
    let context: AudioContext | undefined;
    try {
      context = new AudioContext();
      const analyser = context.createAnalyser();
      analyser.fftSize = FFT_SIZE;
      context.createMediaStreamSource(stream).connect(analyser);
      const samples = new Uint8Array(FFT_SIZE);
      const timer = setInterval(() => {
        analyser.getByteTimeDomainData(samples);
        let sum = 0;
        for (const sample of samples) {
          const centred = (sample - 128) / 128;
          sum += centred * centred;
        }
        onSample(Math.sqrt(sum / samples.length));
      }, LEVEL_EVERY_MS);
      return new LevelMeter(context, timer);
    } catch {
      void context?.close().catch(() => {});
      return null;
    }
  }

  stop(): void {
    clearInterval(this.timer);
    this.context.close().catch(() => {});
  }
}

/** One recording, from `start` until `stop` (one file) or `cancel`; both turn the devices off. */
export class NoteRecorder {
  private readonly chunks: Blob[] = [];
  private readonly levels: number[] = [];
  private meter: LevelMeter | null = null;
  private startedAt = 0;

  private constructor(
    readonly kind: NoteKind,
    /** The captured media; the recorder bar shows it as the live video-note preview. */
    readonly stream: MediaStream,
    private readonly recorder: MediaRecorder,
    private readonly mime: string | undefined,
  ) {}

  /** Resolves once capture was granted and recording has begun; rejects with the capture failure. */
  static async start(kind: NoteKind, onLevel: (level: number) => void): Promise<NoteRecorder> {
    const stream = await navigator.mediaDevices.getUserMedia(captureConstraints(kind));
    let recorder: MediaRecorder;
    const mime = pickMime(kind);
    try {
      recorder = new MediaRecorder(stream, {
        ...(mime ? { mimeType: mime } : {}),
        audioBitsPerSecond: AUDIO_BITS,
        ...(kind === 'video_note' ? { videoBitsPerSecond: VIDEO_BITS } : {}),
      });
    } catch (failure) {
      for (const track of stream.getTracks()) track.stop();
      throw failure;
    }
    const note = new NoteRecorder(kind, stream, recorder, mime);
    note.begin(onLevel);
    return note;
  }

  private begin(onLevel: (level: number) => void): void {
    this.recorder.addEventListener('dataavailable', (event) => {
      if (event.data.size > 0) this.chunks.push(event.data);
    });
    try {
      this.recorder.start(SLICE_MS);
    } catch (failure) {
      this.release();
      throw failure;
    }
    this.startedAt = performance.now();
    this.meter = LevelMeter.start(this.stream, (rms) => {
      this.levels.push(rms);
      onLevel(Math.min(1, 3 * rms));
    });
  }

  /** Milliseconds since recording began, fractional. */
  elapsedMs(): number {
    return performance.now() - this.startedAt;
  }

  async stop(): Promise<RecordedNote> {
    const durationMs = Math.round(this.elapsedMs());
    if (this.recorder.state !== 'inactive') {
      // The last chunk arrives before the stop event.
      await new Promise<void>((resolve) => {
        this.recorder.addEventListener('stop', () => resolve(), { once: true });
        this.recorder.stop();
      });
    }
    this.release();
    const type = (this.mime || this.recorder.mimeType || 'application/octet-stream').split(';')[0]!;
    const prefix = this.kind === 'voice' ? 'voice' : 'video-note';
    const name = `${prefix}-${fileStamp(new Date())}.${extensionFor(type)}`;
    return {
      file: new File(this.chunks, name, { type }),
      kind: this.kind,
      durationMs,
      waveform: packWaveform(this.levels),
    };
  }

  /** Discards the recording. */
  cancel(): void {
    if (this.recorder.state !== 'inactive') this.recorder.stop();
    this.release();
  }

  private release(): void {
    this.meter?.stop();
    this.meter = null;
    for (const track of this.stream.getTracks()) track.stop();
  }
}
