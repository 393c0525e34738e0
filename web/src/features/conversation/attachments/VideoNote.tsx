// A video note: a round frame that loops silently once loaded; a tap plays it from the start with
// sound, and its end brings the silent loop back.
import { VolumeX } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { useSettings } from '../../../stores';
import { formatClock } from './clock';
import { PlaySign, ProgressRing, SaveLink } from './parts';
import { attachUrl, claimPlaying, knownDuration } from './playing';
import type { MediaSource } from './resolve';
import { useSource } from './useSource';

export interface VideoNoteProps {
  source: MediaSource;
  durationMs?: number | null;
}

const SIZE = 220;
const RING_WIDTH = 3;

/** The muted, looping preview; a refusal to play is no failure. */
function silentLoop(element: HTMLVideoElement) {
  element.muted = true;
  element.loop = true;
  element.currentTime = 0;
  element.play().catch(() => undefined);
}

export function VideoNote({ source, durationMs }: VideoNoteProps) {
  const eager = useSettings((state) => state.autoDownload);
  const { url, state, load } = useSource(source, eager);
  const video = useRef<HTMLVideoElement>(null);
  const [withSound, setWithSound] = useState(false);
  const [ring, setRing] = useState(0);
  const [failed, setFailed] = useState(false);

  useEffect(() => {
    const element = video.current;
    if (!url || !element || withSound) return;
    if (element.src !== url) {
      attachUrl(element, url);
      silentLoop(element);
    }
  }, [url, withSound]);

  const tap = async () => {
    const loaded = await load();
    const element = video.current;
    if (!loaded || !element) return;
    if (withSound) {
      if (element.paused) {
        claimPlaying(element);
        element.play().catch(() => setFailed(true));
      } else {
        element.pause();
      }
      return;
    }
    attachUrl(element, loaded);
    claimPlaying(element);
    element.muted = false;
    element.loop = false;
    element.currentTime = 0;
    setWithSound(true);
    try {
      await element.play();
    } catch {
      setFailed(true);
    }
  };

  const onTimeUpdate = () => {
    const element = video.current;
    if (!element || !withSound) return;
    const seconds = knownDuration(element) ?? (durationMs ? durationMs / 1000 : undefined);
    setRing(seconds ? Math.min(1, element.currentTime / seconds) : 0);
  };

  const onEnded = () => {
    const element = video.current;
    if (!element || !withSound) return;
    setWithSound(false);
    setRing(0);
    silentLoop(element);
  };

  return (
    <div data-video-note className="flex flex-col items-center gap-1.5">
      <button
        type="button"
        aria-label="Видеосообщение"
        onClick={() => void tap()}
        className="focus-ring relative shrink-0 overflow-hidden rounded-full bg-surface-3 shadow-soft"
        style={{ width: SIZE, height: SIZE, maxWidth: '70vw', maxHeight: '70vw' }}
      >
        <video
          ref={video}
          playsInline
          muted
          preload="metadata"
          onTimeUpdate={onTimeUpdate}
          onEnded={onEnded}
          onError={() => {
            if (video.current?.getAttribute('src')) setFailed(true);
          }}
          className={url && !failed ? 'size-full object-cover' : 'hidden'}
        />
        {!url && (
          <span className="absolute inset-0 flex items-center justify-center">
            <PlaySign
              loading={state === 'loading'}
              className="flex size-12 items-center justify-center rounded-full bg-black/45 text-white [&_svg]:size-6"
            />
          </span>
        )}
        {failed && (
          <span className="absolute inset-0 flex items-center justify-center px-8 text-center text-[13px] leading-[18px] text-fg-muted">
            Формат не поддерживается на этом устройстве
          </span>
        )}
        {withSound && <ProgressRing size={SIZE} width={RING_WIDTH} fraction={ring} />}
        <span className="absolute bottom-3 left-1/2 inline-flex -translate-x-1/2 items-center gap-1 rounded-full bg-black/55 px-2 py-0.5 text-[11px] leading-4 text-white tabular-nums">
          {formatClock(durationMs ?? 0)}
          {!withSound && <VolumeX aria-label="без звука" className="size-3" />}
        </span>
      </button>
      {failed && url && (
        <SaveLink
          url={url}
          name={source.name}
          className="text-[13px] font-semibold text-accent underline underline-offset-2"
        />
      )}
    </div>
  );
}
