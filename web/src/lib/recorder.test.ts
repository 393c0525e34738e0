import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useSettings } from '../stores';
import {
  AUDIO_TYPES,
  extensionFor,
  NoteRecorder,
  packWaveform,
  pickMime,
  unpackWaveform,
  VIDEO_TYPES,
} from './recorder';

const bytesOf = (packed: string) => [...atob(packed)].map((c) => c.charCodeAt(0));

describe('packWaveform', () => {
  it.each([
    ['no levels', [], new Array<number>(64).fill(0)],
    ['one level', [0.5], new Array<number>(64).fill(255)],
    [
      'levels under 0.01 scale against 0.01',
      [0.005, 0.002],
      [...new Array<number>(32).fill(128), ...new Array<number>(32).fill(51)],
    ],
    [
      '128 levels: each bucket takes the peak of its two',
      Array.from({ length: 128 }, (_, i) => (i % 2 === 0 ? 0 : (i + 1) / 2 / 64)),
      Array.from({ length: 64 }, (_, i) => Math.round(((i + 1) / 64) * 255)),
    ],
  ])('%s', (_, levels, expected) => {
    const packed = packWaveform(levels);
    expect(packed).toHaveLength(88);
    expect(packed.endsWith('==')).toBe(true);
    expect(bytesOf(packed)).toEqual(expected);
  });

  it('spreads fewer than 64 levels over neighbouring buckets', () => {
    const packed = bytesOf(packWaveform([0.1, 1, 0.5]));
    expect(new Set(packed.slice(0, 21))).toEqual(new Set([26]));
    expect(new Set(packed.slice(22, 42))).toEqual(new Set([255]));
    expect(new Set(packed.slice(43))).toEqual(new Set([128]));
  });
});

describe('unpackWaveform', () => {
  const packed = btoa(String.fromCharCode(0, 10, 51, 255, ...new Array<number>(60).fill(128)));
  it.each([
    ['nothing', undefined, 48, new Array<number>(48).fill(0.25)],
    ['an empty text', '', 48, new Array<number>(48).fill(0.25)],
    ['a text that is not Base64', 'not base64!', 48, new Array<number>(48).fill(0.25)],
    ['URL-safe letters', 'ab-_', 64, new Array<number>(64).fill(0.25)],
    ['unpadded', packed.slice(0, 86), 64, new Array<number>(64).fill(0.25)],
    [
      'with a blank inside',
      `${packed.slice(0, 40)} ${packed.slice(40)}`,
      64,
      new Array<number>(64).fill(0.25),
    ],
    ['fewer than 64 levels', btoa('\x80\x80\x80'), 64, new Array<number>(64).fill(0.25)],
    [
      'a packed waveform, whatever count is asked',
      packed,
      48,
      [0.08, 0.08, 0.2, 1, ...new Array<number>(60).fill(128 / 255)],
    ],
  ])('%s', (_, text, count, bars) => {
    expect(unpackWaveform(text, count)).toEqual(bars);
  });

  it('gives back what packing made, bar for bar', () => {
    const levels = Array.from({ length: 64 }, (_, i) => (i + 1) / 64);
    expect(unpackWaveform(packWaveform(levels))).toEqual(
      levels.map((level) => Math.max(0.08, Math.round(level * 255) / 255)),
    );
  });
});

describe('containers', () => {
  afterEach(() => void vi.unstubAllGlobals());

  it.each([
    [
      'Chromium',
      (t: string) => t.startsWith('audio/webm') || t.startsWith('video/webm'),
      AUDIO_TYPES[0],
      VIDEO_TYPES[0],
    ],
    ['WebKitGTK', (t: string) => t === 'audio/mp4' || t === 'video/mp4', 'audio/mp4', 'video/mp4'],
    ['an Ogg-only recorder', (t: string) => t.includes('ogg'), 'audio/ogg;codecs=opus', undefined],
    ['a recorder that names no type', () => false, undefined, undefined],
  ])('%s: the first type of each list it takes', (_, supports, voice, video) => {
    vi.stubGlobal('MediaRecorder', { isTypeSupported: supports });
    expect(pickMime('voice')).toBe(voice);
    expect(pickMime('video_note')).toBe(video);
  });

  it.each([
    ['audio/mp4', 'm4a'],
    ['audio/mp4;codecs=mp4a.40.2', 'm4a'],
    ['video/mp4', 'mp4'],
    ['audio/ogg;codecs=opus', 'ogg'],
    ['application/ogg', 'ogg'],
    ['audio/webm;codecs=opus', 'webm'],
    ['video/webm', 'webm'],
    ['application/octet-stream', 'webm'],
  ])('%s is saved as .%s', (type, extension) => {
    expect(extensionFor(type)).toBe(extension);
  });
});

/** A recorder that hands out `chunks` on stop, as the web view's does. */
class FakeRecorder extends EventTarget {
  static made: FakeRecorder[] = [];
  static isTypeSupported = (type: string) => type === 'video/webm;codecs=vp8,opus';
  state: 'inactive' | 'recording' = 'inactive';
  mimeType = 'video/webm;codecs=vp8,opus';
  timeslice: number | undefined;
  chunks: Blob[] = [];
  constructor(
    readonly stream: unknown,
    readonly options: MediaRecorderOptions,
  ) {
    super();
    FakeRecorder.made.push(this);
  }
  start(timeslice: number) {
    this.timeslice = timeslice;
    this.state = 'recording';
  }
  stop() {
    this.state = 'inactive';
    setTimeout(() => {
      for (const data of this.chunks)
        this.dispatchEvent(Object.assign(new Event('dataavailable'), { data }));
      this.dispatchEvent(new Event('stop'));
    }, 5);
  }
}

describe('NoteRecorder', () => {
  let asked: MediaStreamConstraints[];
  let stopped: string[];
  beforeEach(() => {
    asked = [];
    stopped = [];
    FakeRecorder.made = [];
    const track = (kind: string) => ({ kind, stop: () => stopped.push(kind) });
    vi.stubGlobal('MediaRecorder', FakeRecorder);
    vi.stubGlobal('navigator', {
      mediaDevices: {
        getUserMedia: (constraints: MediaStreamConstraints) => {
          asked.push(constraints);
          return Promise.resolve({ getTracks: () => [track('audio'), track('video')] });
        },
      },
    });
    vi.useFakeTimers({
      now: new Date('2026-01-31T09:05:07.123Z'),
      toFake: ['Date', 'setTimeout', 'performance'],
    });
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
    useSettings.setState(useSettings.getInitialState());
  });

  it('asks for the chosen devices and switches, records in 250 ms slices at the set rates', async () => {
    useSettings.setState({
      audio: {
        echoCancellation: false,
        noiseSuppression: true,
        autoGainControl: false,
        hifi: true,
      },
      devices: { microphone: 'mic-2', camera: 'cam-7', speaker: null },
    });
    const note = await NoteRecorder.start('video_note', () => {});
    expect(asked).toEqual([
      {
        audio: {
          deviceId: { exact: 'mic-2' },
          echoCancellation: false,
          noiseSuppression: true,
          autoGainControl: false,
        },
        video: {
          deviceId: { exact: 'cam-7' },
          width: { ideal: 480 },
          height: { ideal: 480 },
          aspectRatio: { ideal: 1 },
          frameRate: { ideal: 30 },
        },
      },
    ]);
    const recorder = FakeRecorder.made[0]!;
    expect(recorder.options).toEqual({
      mimeType: 'video/webm;codecs=vp8,opus',
      audioBitsPerSecond: 64_000,
      videoBitsPerSecond: 1_200_000,
    });
    expect(recorder.timeslice).toBe(250);
    note.cancel();
    expect(stopped).toEqual(['audio', 'video']);
  });

  it('a voice note asks for no video and no fixed microphone by default', async () => {
    const note = await NoteRecorder.start('voice', () => {});
    expect(asked[0]).toEqual({
      audio: { echoCancellation: true, noiseSuppression: true, autoGainControl: true },
      video: false,
    });
    expect(FakeRecorder.made[0]!.options).toEqual({ audioBitsPerSecond: 64_000 });
    note.cancel();
  });

  it('stops into one named file of every chunk, its type cut at ";", the devices off', async () => {
    const note = await NoteRecorder.start('video_note', () => {});
    FakeRecorder.made[0]!.chunks = [new Blob(['ab']), new Blob(['cde'])];
    vi.advanceTimersByTime(2_000.4);
    const stopping = note.stop();
    await vi.advanceTimersByTimeAsync(10);
    const recorded = await stopping;
    expect(recorded.durationMs).toBe(2000);
    expect(recorded.kind).toBe('video_note');
    expect(recorded.file.name).toBe('video-note-2026-01-31T09-05-09-128Z.webm');
    expect(recorded.file.type).toBe('video/webm');
    expect(await recorded.file.text()).toBe('abcde');
    expect(recorded.waveform).toBe(packWaveform([]));
    expect(stopped).toEqual(['audio', 'video']);
  });
});
