// The live note recorder in place of the composer's input row: it records from the moment it
// shows, sends at the button or the limit, and is discarded when it goes.
import { SendHorizontal, Trash2 } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { cn } from '../../../lib/format';
import { humanError } from '../../../lib/humanError';
import { uploadAttachment } from '../../../lib/media';
import { NOTE_LIMIT_MS, NoteRecorder } from '../../../lib/recorder';
import { services } from '../../../lib/services';
import { toast } from '../../../stores';
import { IconButton, Spinner } from '../../../ui';
import { formatClock } from '../attachments/clock';
import { ProgressRing } from '../attachments/parts';
import type { NoteMode } from './noteMode';
import {
  LIVE_LEVELS,
  liveBarHeight,
  NOTHING_RECORDED,
  sentLength,
  SHORTEST_NOTE_MS,
  startFailureText,
  TICK_MS,
  TOO_SHORT,
} from './recording';

export interface NoteRecorderBarProps {
  kind: NoteMode;
  chatId: string;
  /** The chat is end-to-end encrypted: the note is sealed. */
  encrypted: boolean;
  replyToId?: string;
  /** Closes the bar; called once, after a send, a discard or a failure to start. */
  onDone: () => void;
}

const PREVIEW_SIZE = 200;
const PREVIEW_RING = 4;

export function NoteRecorderBar({
  kind,
  chatId,
  encrypted,
  replyToId,
  onDone,
}: NoteRecorderBarProps) {
  // The recorder while it is the bar's; taken out for sending, so leaving no longer cancels it.
  const recorder = useRef<NoteRecorder | null>(null);
  const [level, setLevel] = useState(0);
  const [levels, setLevels] = useState<number[]>([]);
  const [elapsedMs, setElapsedMs] = useState(0);
  const [ready, setReady] = useState(false);
  const [sending, setSending] = useState(false);
  const [stream, setStream] = useState<MediaStream | null>(null);
  const preview = useRef<HTMLVideoElement>(null);
  const latest = useRef({ kind, chatId, encrypted, replyToId, onDone });
  latest.current = { kind, chatId, encrypted, replyToId, onDone };

  const send = async () => {
    const taken = recorder.current;
    if (!taken) return;
    recorder.current = null;
    setSending(true);
    const { kind, chatId, encrypted, replyToId, onDone } = latest.current;
    try {
      const note = await taken.stop();
      if (note.file.size === 0) {
        toast(NOTHING_RECORDED, 'error');
        return;
      }
      if (note.durationMs < SHORTEST_NOTE_MS) {
        toast(TOO_SHORT, 'info');
        return;
      }
      const file = await uploadAttachment(note.file, encrypted, {
        note: {
          kind,
          durationMs: sentLength(note.durationMs),
          ...(kind === 'voice' ? { waveform: note.waveform } : {}),
        },
      });
      await services().outbox.enqueue(chatId, '', {
        ...(replyToId === undefined ? {} : { replyToId }),
        files: [file],
      });
    } catch (failure) {
      toast(humanError(failure), 'error');
    } finally {
      onDone();
    }
  };
  const sendRef = useRef(send);
  sendRef.current = send;

  // One recorder per showing of the bar; one that starts after the bar went is cancelled.
  useEffect(() => {
    let gone = false;
    NoteRecorder.start(latest.current.kind, (next) => {
      if (gone) return;
      setLevel(next);
      setLevels((kept) => [...kept.slice(1 - LIVE_LEVELS), next]);
    }).then(
      (started) => {
        if (gone) {
          started.cancel();
          return;
        }
        recorder.current = started;
        setReady(true);
        if (latest.current.kind === 'video_note') setStream(started.stream);
      },
      (failure: unknown) => {
        if (gone) return;
        toast(startFailureText(failure), 'error');
        latest.current.onDone();
      },
    );
    const ticks = setInterval(() => {
      const running = recorder.current;
      if (!running) return;
      const elapsed = running.elapsedMs();
      setElapsedMs(elapsed);
      if (elapsed >= NOTE_LIMIT_MS[latest.current.kind]) void sendRef.current();
    }, TICK_MS);
    return () => {
      gone = true;
      clearInterval(ticks);
      recorder.current?.cancel();
      recorder.current = null;
    };
  }, []);

  useEffect(() => {
    if (preview.current && stream) preview.current.srcObject = stream;
  }, [stream]);

  const video = kind === 'video_note';
  const filled = Math.min(1, elapsedMs / NOTE_LIMIT_MS[kind]);

  return (
    <div data-note-recorder={kind} className="flex flex-col gap-2">
      {video && (
        <div className="relative mx-auto" style={{ width: PREVIEW_SIZE, height: PREVIEW_SIZE }}>
          <video
            ref={preview}
            autoPlay
            muted
            playsInline
            aria-hidden
            className="size-full -scale-x-100 rounded-full bg-surface-3 object-cover"
          />
          <ProgressRing size={PREVIEW_SIZE} width={PREVIEW_RING} fraction={filled} />
        </div>
      )}
      <div className="flex h-10 items-center gap-2">
        <IconButton label="Отменить запись" disabled={sending} onClick={() => onDone()}>
          <Trash2 />
        </IconButton>
        <span aria-hidden className="size-2.5 shrink-0 animate-pulse rounded-full bg-danger" />
        <span data-recorder-clock className="w-12 shrink-0 text-sm tabular-nums text-fg">
          {formatClock(elapsedMs)}
        </span>
        <div className="flex h-8 min-w-0 flex-1 items-center gap-[2px] overflow-hidden">
          {video ? (
            <span className="truncate text-sm text-fg-muted">
              {ready ? 'Запись видеосообщения' : 'Включаем камеру…'}
            </span>
          ) : (
            levels.map((value, index) => (
              <span
                key={index}
                aria-hidden
                className="w-[3px] shrink-0 rounded-full bg-accent"
                style={{ height: `${liveBarHeight(value)}%` }}
              />
            ))
          )}
        </div>
        <span className="sr-only">{`Уровень звука ${Math.round(level * 100)}%`}</span>
        <IconButton
          label="Отправить запись"
          variant="primary"
          disabled={!ready || sending}
          onClick={() => void send()}
          className={cn(sending && 'disabled:opacity-100')}
        >
          {sending ? <Spinner size={20} label="Отправляем" /> : <SendHorizontal />}
        </IconButton>
      </div>
    </div>
  );
}
