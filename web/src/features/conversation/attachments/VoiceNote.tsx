// A voice note: play or pause, its waveform as a seek bar, the time and the speed.
import { Pause, Play } from 'lucide-react';
import { useEffect, useMemo, useRef, useState, type MouseEvent } from 'react';
import { cn } from '../../../lib/format';
import { unpackWaveform } from '../../../lib/recorder';
import { useSettings } from '../../../stores';
import { Spinner } from '../../../ui';
import { formatClock, nextSpeed, type Speed } from './clock';
import { SaveLink } from './parts';
import { attachUrl, claimPlaying, knownDuration } from './playing';
import { barHeight, barPlayed, noteProgress, type MediaSource } from './resolve';
import { useSource } from './useSource';

/** Bars shown for a note that carries no waveform. */
const PLACEHOLDER_BARS = 48;

export interface VoiceNoteProps {
  source: MediaSource;
  durationMs?: number | null;
  waveform?: string | null;
  /** Only the colours: on the own bubble's accent or on a received one. */
  mine: boolean;
}

export function VoiceNote({ source, durationMs, waveform, mine }: VoiceNoteProps) {
  const eager = useSettings((state) => state.autoDownload);
  const { url, state, load } = useSource(source, eager);
  const audio = useRef<HTMLAudioElement>(null);
  const [playing, setPlaying] = useState(false);
  const [positionMs, setPositionMs] = useState(0);
  const [speed, setSpeed] = useState<Speed>(1);
  const [failed, setFailed] = useState(false);
  const bars = useMemo(() => unpackWaveform(waveform, PLACEHOLDER_BARS), [waveform]);
  const length = durationMs ?? 0;
  const progress = noteProgress(positionMs, length);

  const toggle = async () => {
    const loaded = await load();
    const element = audio.current;
    if (!loaded || !element) return;
    attachUrl(element, loaded);
    if (!element.paused) {
      element.pause();
      return;
    }
    claimPlaying(element);
    element.playbackRate = speed;
    try {
      await element.play();
    } catch {
      setFailed(true);
    }
  };

  const seek = (event: MouseEvent<HTMLDivElement>) => {
    const element = audio.current;
    if (!url || !element) return;
    const box = event.currentTarget.getBoundingClientRect();
    const fraction =
      box.width > 0 ? Math.min(1, Math.max(0, (event.clientX - box.left) / box.width)) : 0;
    const seconds = fraction * (knownDuration(element) ?? length / 1000);
    element.currentTime = seconds;
    setPositionMs(seconds * 1000);
  };

  const changeSpeed = () => {
    const next = nextSpeed(speed);
    setSpeed(next);
    if (audio.current) audio.current.playbackRate = next;
  };

  // Known at once, so the element can read the length and seek before the first play.
  useEffect(() => {
    if (url && audio.current) attachUrl(audio.current, url);
  }, [url]);

  const shownMs = playing || positionMs > 0 ? positionMs : length;

  return (
    <div data-voice-note className="flex w-[280px] max-w-full items-center gap-2.5 py-1">
      <button
        type="button"
        aria-label={playing ? 'Пауза' : 'Слушать'}
        onClick={() => void toggle()}
        className={cn(
          'focus-ring flex size-10 shrink-0 items-center justify-center rounded-full transition-transform active:scale-95 [&_svg]:size-[18px]',
          mine ? 'bg-white text-accent' : 'bg-accent-gradient text-accent-fg',
        )}
      >
        {state === 'loading' ? (
          <Spinner size={18} />
        ) : playing ? (
          <Pause aria-hidden fill="currentColor" />
        ) : (
          <Play aria-hidden fill="currentColor" className="translate-x-px" />
        )}
      </button>
      <div className="flex min-w-0 flex-1 flex-col gap-0.5">
        <div
          role="slider"
          aria-label="Позиция"
          aria-valuemin={0}
          aria-valuemax={100}
          aria-valuenow={Math.round(progress * 100)}
          tabIndex={-1}
          onClick={seek}
          className="flex h-7 min-w-0 cursor-pointer items-center gap-px"
        >
          {bars.map((level, index) => (
            <span
              key={index}
              data-played={barPlayed(index, bars.length, progress) || undefined}
              className={cn(
                'min-w-0 flex-1 rounded-full transition-colors',
                barPlayed(index, bars.length, progress)
                  ? mine
                    ? 'bg-white'
                    : 'bg-accent'
                  : mine
                    ? 'bg-white/40'
                    : 'bg-accent/30',
              )}
              style={{ height: `${barHeight(level)}%` }}
            />
          ))}
        </div>
        <div
          className={cn(
            'flex items-center gap-2 text-[12px] leading-4 tabular-nums',
            mine ? 'text-accent-fg/80' : 'text-fg-muted',
          )}
        >
          <span data-voice-time>{formatClock(shownMs)}</span>
          {failed && url && (
            <SaveLink
              url={url}
              name={source.name}
              className="font-semibold underline underline-offset-2"
            />
          )}
          <button
            type="button"
            aria-label="Скорость воспроизведения"
            onClick={changeSpeed}
            className={cn(
              'focus-ring ml-auto h-5 shrink-0 rounded-full px-1.5 text-[11px] leading-5 font-semibold tabular-nums',
              mine ? 'bg-white/20' : 'bg-accent-soft text-accent',
            )}
          >
            {`${speed}×`}
          </button>
        </div>
      </div>
      <audio
        ref={audio}
        preload="metadata"
        hidden
        onPlay={() => setPlaying(true)}
        onPause={() => setPlaying(false)}
        onTimeUpdate={(event) => setPositionMs(event.currentTarget.currentTime * 1000)}
        onEnded={(event) => {
          setPlaying(false);
          event.currentTarget.currentTime = 0;
          setPositionMs(0);
        }}
        onError={() => {
          if (audio.current?.getAttribute('src')) setFailed(true);
        }}
      />
    </div>
  );
}
