// One video track in a video element. The call's sound never plays here: the engine plays it
// through hidden audio elements of its own.
import { useEffect, useRef } from 'react';
import type { MediaTrack } from '../../lib/calls';
import { cn } from '../../lib/format';

export interface VideoViewProps {
  track: MediaTrack;
  /** Flip left to right, as a mirror shows one's own camera. */
  mirror?: boolean;
  fit?: 'cover' | 'contain';
  className?: string;
}

export function VideoView({ track, mirror = false, fit = 'cover', className }: VideoViewProps) {
  const video = useRef<HTMLVideoElement>(null);
  useEffect(() => {
    const element = video.current;
    if (!element) return;
    track.attach(element);
    return () => track.detach(element);
  }, [track]);
  return (
    <video
      ref={video}
      data-video-track={track.id}
      muted
      autoPlay
      playsInline
      className={cn(
        'size-full bg-black',
        fit === 'contain' ? 'object-contain' : 'object-cover',
        mirror && '-scale-x-100',
        className,
      )}
    />
  );
}
