import { useEffect, useState } from 'react';
import { cn, initials } from '../lib/format';
import { mediaSrc, readyMediaSrc } from '../lib/media';

export type AvatarSize = 'xs' | 'sm' | 'md' | 'lg' | 'xl';

export interface AvatarProps {
  /** A user id, or a chat id for a chat without a peer: it picks the colour. */
  id: string;
  name: string;
  src?: string | null;
  size?: AvatarSize;
  online?: boolean;
  deleted?: boolean;
  className?: string;
}

export const AVATAR_SIZES: Record<AvatarSize, number> = { xs: 24, sm: 36, md: 48, lg: 64, xl: 96 };

export const AVATAR_GRADIENTS: readonly (readonly [string, string])[] = [
  ['#8B6CFF', '#5B3FE0'],
  ['#4F7BFF', '#2F55D4'],
  ['#FF7AA8', '#D9467A'],
  ['#FFA24C', '#E0662B'],
  ['#2CC5A0', '#13896D'],
  ['#4CC3FF', '#1E87C9'],
  ['#B76CFF', '#7E3AD6'],
];

const DELETED_GRADIENT = ['#9a96ad', '#6b6880'] as const;

/** The colour of an id: its 32-bit string hash, as a magnitude, modulo the palette. */
export function avatarColorIndex(id: string): number {
  let hash = 0;
  for (let i = 0; i < id.length; i += 1) hash = (Math.imul(hash, 31) + id.charCodeAt(i)) | 0;
  // A double holds 2^31, the magnitude of the most negative hash.
  return Math.abs(hash) % AVATAR_GRADIENTS.length;
}

/** The URL to show for `src`, once resolved for that very `src`; a late answer for another is dropped. */
function useResolvedSrc(src: string | undefined): string | undefined {
  const [resolved, setResolved] = useState<{ src: string; url: string } | undefined>(() => {
    const url = src === undefined ? undefined : readyMediaSrc(src);
    return src === undefined || url === undefined ? undefined : { src, url };
  });
  useEffect(() => {
    if (src === undefined) return;
    let current = true;
    mediaSrc(src).then(
      (url) => {
        if (current) setResolved({ src, url });
      },
      () => {
        // the initials stay
      },
    );
    return () => {
      current = false;
    };
  }, [src]);
  return resolved !== undefined && resolved.src === src ? resolved.url : undefined;
}

export function Avatar({
  id,
  name,
  src,
  size = 'md',
  online = false,
  deleted = false,
  className,
}: AvatarProps) {
  const diameter = AVATAR_SIZES[size];
  const url = useResolvedSrc(deleted || !src ? undefined : src);
  const [loaded, setLoaded] = useState<string | null>(null);
  const [failed, setFailed] = useState<string | null>(null);
  const picture = url !== undefined && failed !== url;
  const [from, to] = deleted ? DELETED_GRADIENT : AVATAR_GRADIENTS[avatarColorIndex(id)]!;
  const dot = Math.max(8, Math.round(diameter * 0.26));
  return (
    <span
      className={cn('relative inline-flex shrink-0', className)}
      style={{ width: diameter, height: diameter }}
    >
      <span
        role="img"
        aria-label={name}
        className="relative flex size-full items-center justify-center overflow-hidden rounded-full font-semibold text-white select-none"
        style={{
          backgroundImage: `linear-gradient(135deg, ${from}, ${to})`,
          fontSize: Math.round(diameter * (deleted ? 0.5 : 0.38)),
          letterSpacing: '0.01em',
        }}
      >
        {/* The initials fade out as the picture fades in: a picture with transparent edges
            would otherwise show them through. */}
        <span
          aria-hidden
          className={cn(
            'leading-none drop-shadow-[0_1px_1px_#00000026] transition-opacity duration-200',
            picture && loaded === url && 'opacity-0',
          )}
        >
          {deleted ? '×' : initials(name)}
        </span>
        {picture && (
          <img
            src={url}
            alt=""
            draggable={false}
            onLoad={() => setLoaded(url)}
            onError={() => setFailed(url)}
            className={cn(
              'absolute inset-0 size-full object-cover transition-opacity duration-200',
              loaded === url ? 'opacity-100' : 'opacity-0',
            )}
          />
        )}
      </span>
      {online && (
        <span
          role="img"
          aria-label="в сети"
          className="absolute right-0 bottom-0 rounded-full bg-online ring-2 ring-surface"
          style={{ width: dot, height: dot }}
        />
      )}
    </span>
  );
}
