// @vitest-environment happy-dom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ApiError } from '../../../lib/apiError';
import type { OutboxFile } from '../../../lib/outbox';
import type * as Recorder from '../../../lib/recorder';
import type { NoteKind, NoteMeta, RecordedNote } from '../../../lib/recorder';
import type { Services } from '../../../lib/services';
import { useToasts } from '../../../stores';
import { chatId, msgId } from '../../../testing/chatFixtures';
import { deferred, type Deferred } from '../../../testing/fakeTransport';
import { TooltipProvider } from '../../../ui';
import { NoteRecorderBar } from './NoteRecorderBar';

const CHAT = chatId(1);

/** A recording the test drives: its clock, what stopping it gives, and what was done to it. */
class FakeRecording {
  elapsed = 0;
  stops = 0;
  cancels = 0;
  readonly stream = new MediaStream();
  result: Partial<RecordedNote> = {};
  constructor(readonly kind: NoteKind) {}
  elapsedMs() {
    return this.elapsed;
  }
  stop(): Promise<RecordedNote> {
    this.stops += 1;
    return Promise.resolve({
      file: new File(['note'], 'voice-x.webm', { type: 'audio/webm' }),
      kind: this.kind,
      durationMs: Math.round(this.elapsed),
      waveform: 'W'.repeat(88),
      ...this.result,
    });
  }
  cancel() {
    this.cancels += 1;
  }
}

const starts: {
  kind: NoteKind;
  onLevel: (level: number) => void;
  done: Deferred<FakeRecording>;
}[] = [];
vi.mock('../../../lib/recorder', async (actual) => ({
  ...(await actual<typeof Recorder>()),
  NoteRecorder: {
    start: (kind: NoteKind, onLevel: (level: number) => void) => {
      const done = deferred<FakeRecording>();
      starts.push({ kind, onLevel, done });
      return done.promise;
    },
  },
}));

const uploads: { file: File; encrypted: boolean; note: NoteMeta | undefined }[] = [];
let uploadFailure: Error | null = null;
const UPLOADED: OutboxFile = {
  attachmentId: '0191f3a2-7c1e-7a10-8b2c-00000000000a',
  name: 'voice-x.webm',
  mime: 'audio/webm',
  size: 4,
  kind: 'voice',
};
vi.mock('../../../lib/media', () => ({
  uploadAttachment: (file: File, encrypted: boolean, options: { note?: NoteMeta } = {}) => {
    uploads.push({ file, encrypted, note: options.note });
    return uploadFailure ? Promise.reject(uploadFailure) : Promise.resolve(UPLOADED);
  },
}));

const enqueue = vi.fn();
vi.mock('../../../lib/services', () => ({
  services: () => ({ outbox: { enqueue } }) as unknown as Services,
}));

const onDone = vi.fn();
const toasts = () => useToasts.getState().toasts.map(({ message, tone }) => [message, tone]);
const flush = () =>
  act(async () => {
    for (let turn = 0; turn < 5; turn += 1) await Promise.resolve();
  });

function show(kind: NoteKind = 'voice', fields: { encrypted?: boolean; replyToId?: string } = {}) {
  return render(
    <TooltipProvider>
      <NoteRecorderBar
        kind={kind}
        chatId={CHAT}
        encrypted={fields.encrypted ?? false}
        {...(fields.replyToId ? { replyToId: fields.replyToId } : {})}
        onDone={onDone}
      />
    </TooltipProvider>,
  );
}

/** The bar shown and its recorder started. */
async function recording(kind: NoteKind = 'voice', fields = {}) {
  const view = show(kind, fields);
  const recorder = new FakeRecording(kind);
  starts.at(-1)!.done.resolve(recorder);
  await flush();
  return { view, recorder };
}

/** Lets the bar's clock run to `ms` on the recorder's clock, tick by tick. */
async function runTo(recorder: FakeRecording, ms: number) {
  recorder.elapsed = ms;
  act(() => {
    vi.advanceTimersByTime(200);
  });
  await flush();
}

const sendButton = () => screen.getByRole('button', { name: 'Отправить запись' });

beforeEach(() => {
  vi.useFakeTimers();
  starts.length = 0;
  uploads.length = 0;
  uploadFailure = null;
  enqueue.mockReset().mockResolvedValue({});
  onDone.mockReset();
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  useToasts.setState({ toasts: [] });
});

describe('the recorder bar', () => {
  it('starts one recorder, is ready once it runs, shows the clock and the live levels', async () => {
    show();
    expect(starts.map((start) => start.kind)).toEqual(['voice']);
    expect(sendButton()).toHaveProperty('disabled', true);
    const recorder = new FakeRecording('voice');
    starts[0]!.done.resolve(recorder);
    await flush();
    expect(sendButton()).toHaveProperty('disabled', false);
    act(() => {
      for (let i = 0; i < 45; i += 1) starts[0]!.onLevel(i === 44 ? 0.5 : 0);
    });
    expect(screen.getByText('Уровень звука 50%')).toBeTruthy();
    const bars = document.querySelectorAll<HTMLElement>(
      '[data-note-recorder] [aria-hidden][style]',
    );
    expect(bars).toHaveLength(40);
    expect([bars[0]!.style.height, bars[39]!.style.height]).toEqual(['15%', '58%']);
    await runTo(recorder, 65_400);
    expect(document.querySelector('[data-recorder-clock]')?.textContent).toBe('1:05');
    expect(starts).toHaveLength(1);
  });

  it.each([
    [599, false],
    [600, true],
  ])('a recording of %d ms is sent: %s', async (ms, sent) => {
    const { recorder } = await recording();
    recorder.elapsed = ms;
    fireEvent.click(sendButton());
    await flush();
    expect(uploads).toHaveLength(sent ? 1 : 0);
    expect(toasts()).toEqual(sent ? [] : [['Слишком короткая запись', 'info']]);
    expect(onDone).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['a voice note, plain, answering', 'voice', false, msgId(3)],
    ['a video note, sealed', 'video_note', true, undefined],
  ] as const)('uploads %s and hands it to the outbox', async (_, kind, encrypted, replyToId) => {
    const { recorder } = await recording(kind, { encrypted, ...(replyToId ? { replyToId } : {}) });
    recorder.elapsed = 2_000;
    fireEvent.click(sendButton());
    await flush();
    expect(uploads.map((upload) => upload.file.name)).toEqual(['voice-x.webm']);
    expect(uploads.map(({ encrypted, note }) => ({ encrypted, note }))).toEqual([
      {
        encrypted,
        note:
          kind === 'voice'
            ? { kind, durationMs: 2000, waveform: 'W'.repeat(88) }
            : { kind, durationMs: 2000 },
      },
    ]);
    expect(enqueue.mock.calls).toEqual([
      [CHAT, '', { ...(replyToId ? { replyToId } : {}), files: [UPLOADED] }],
    ]);
    expect(onDone).toHaveBeenCalledTimes(1);
  });

  it.each([
    // The contract bounds a voice note's length; a video note goes with what was measured.
    ['voice', 3_600_000, 3_600_187, 3_600_000],
    ['video_note', 60_000, 60_150, 60_150],
    // A hidden window's timers may fire much later than asked.
    ['voice', 3_600_000, 3_604_000, 3_600_000],
  ] as const)(
    'sends a %s at its limit of %d ms, measured %d, with the length %d',
    async (kind, limit, measured, sent) => {
      const { recorder } = await recording(kind);
      await runTo(recorder, limit - 1);
      expect(recorder.stops).toBe(0);
      recorder.result = { durationMs: measured };
      await runTo(recorder, limit);
      expect(recorder.stops).toBe(1);
      expect(uploads.map((upload) => upload.note?.durationMs)).toEqual([sent]);
      expect(enqueue).toHaveBeenCalledTimes(1);
      expect(onDone).toHaveBeenCalledTimes(1);
    },
  );

  it('sends once when the limit and the button come together', async () => {
    const { recorder } = await recording('video_note');
    recorder.elapsed = 60_000;
    fireEvent.click(sendButton());
    act(() => {
      vi.advanceTimersByTime(200);
    });
    fireEvent.click(sendButton());
    await flush();
    expect([recorder.stops, uploads.length, enqueue.mock.calls.length]).toEqual([1, 1, 1]);
    expect(onDone).toHaveBeenCalledTimes(1);
  });

  it('cancels a recorder that starts after the bar went, and one that was running', async () => {
    const early = show();
    early.unmount();
    const late = new FakeRecording('voice');
    starts[0]!.done.resolve(late);
    await flush();
    expect(late.cancels).toBe(1);

    const { view, recorder } = await recording();
    fireEvent.click(screen.getByRole('button', { name: 'Отменить запись' }));
    expect(onDone).toHaveBeenCalledTimes(1);
    view.unmount();
    expect([recorder.cancels, recorder.stops]).toEqual([1, 0]);
    expect(uploads).toEqual([]);
  });

  it('refuses an empty recording', async () => {
    const { recorder } = await recording('video_note');
    recorder.elapsed = 5_000;
    recorder.result = { file: new File([], 'video-note-x.mp4', { type: 'video/mp4' }) };
    fireEvent.click(sendButton());
    await flush();
    expect(toasts()).toEqual([['Не удалось записать звук на этом устройстве', 'error']]);
    expect(uploads).toEqual([]);
    expect(onDone).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['a refused upload', 'upload', new Error('upload failed: HTTP 403'), 'Что-то пошло не так'],
    ['a refused hand-over', 'enqueue', new ApiError(403, 'forbidden', 'no'), 'Недостаточно прав'],
  ])('shows %s and closes', async (_, where, failure, text) => {
    if (where === 'upload') uploadFailure = failure;
    else enqueue.mockRejectedValue(failure);
    const { recorder } = await recording();
    recorder.elapsed = 1_000;
    fireEvent.click(sendButton());
    await flush();
    expect(toasts()).toEqual([[text, 'error']]);
    expect(onDone).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['NotAllowedError', 'Нет доступа к микрофону или камере. Разрешите его в настройках системы'],
    ['SecurityError', 'Нет доступа к микрофону или камере. Разрешите его в настройках системы'],
    ['NotFoundError', 'Микрофон или камера не найдены'],
    ['NotReadableError', 'Не удалось начать запись'],
  ])('a start refused with %s says so and closes', async (name, text) => {
    show();
    starts[0]!.done.reject(new DOMException('refused', name));
    await flush();
    expect(toasts()).toEqual([[text, 'error']]);
    expect(onDone).toHaveBeenCalledTimes(1);
  });

  it('says the camera is coming, then that it records, for a video note', async () => {
    show('video_note');
    expect(screen.getByText('Включаем камеру…')).toBeTruthy();
    starts[0]!.done.resolve(new FakeRecording('video_note'));
    await flush();
    expect(screen.getByText('Запись видеосообщения')).toBeTruthy();
  });
});
