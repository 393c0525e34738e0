// A video: a 16 : 9 button until tapped (videos never load by themselves), then the web view's own
// player, playing at once.
import { PlaySign } from './parts';
import { claimPlaying } from './playing';
import type { MediaSource } from './resolve';
import { useSource } from './useSource';

export interface VideoPlayerProps {
  source: MediaSource;
}

export function VideoPlayer({ source }: VideoPlayerProps) {
  // Loaded only by a tap, also when an earlier view opened it: showing it starts playing.
  const { url, state, load } = useSource({ name: source.name, load: source.load }, false);
  if (url) {
    return (
      <video
        data-video-player
        src={url}
        controls
        autoPlay
        playsInline
        onPlay={(event) => claimPlaying(event.currentTarget)}
        className="aspect-video w-[300px] max-w-full rounded-[12px] bg-black"
      />
    );
  }
  return (
    <button
      type="button"
      data-video-player
      aria-label={`Видео ${source.name}`}
      onClick={() => void load()}
      className="focus-ring relative flex aspect-video w-[300px] max-w-full items-center justify-center rounded-[12px] bg-black/80 text-white"
    >
      <PlaySign
        loading={state === 'loading'}
        className="flex size-12 items-center justify-center rounded-full bg-white/20 [&_svg]:size-6"
      />
    </button>
  );
}
