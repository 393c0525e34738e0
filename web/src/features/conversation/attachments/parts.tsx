// Small pieces the players and the recorder share.
import { Play } from 'lucide-react';
import { saveBlob } from '../../../lib/media';
import { Spinner } from '../../../ui';

/** A ring over a round frame of `size` px, filled clockwise from the top by `fraction`. */
export function ProgressRing({
  size,
  width,
  fraction,
}: {
  size: number;
  width: number;
  fraction: number;
}) {
  const radius = size / 2 - width / 2;
  const circumference = 2 * Math.PI * radius;
  return (
    <svg
      aria-hidden
      viewBox={`0 0 ${size} ${size}`}
      className="pointer-events-none absolute inset-0 size-full -rotate-90"
    >
      <circle
        cx={size / 2}
        cy={size / 2}
        r={radius}
        fill="none"
        stroke="var(--accent)"
        strokeWidth={width}
        strokeLinecap="round"
        strokeDasharray={circumference}
        strokeDashoffset={circumference * (1 - Math.min(1, Math.max(0, fraction)))}
      />
    </svg>
  );
}

/** The play sign of a player that is not loaded, or a spinner while it loads. */
export function PlaySign({ loading, className }: { loading: boolean; className: string }) {
  return (
    <span className={className}>
      {loading ? (
        <Spinner size={22} />
      ) : (
        <Play aria-hidden fill="currentColor" className="translate-x-px" />
      )}
    </span>
  );
}

/** "скачать": saves a loaded file that the web view cannot play. */
export function SaveLink({
  url,
  name,
  className,
}: {
  url: string;
  name: string;
  className: string;
}) {
  return (
    <button type="button" onClick={() => saveBlob(url, name)} className={className}>
      скачать
    </button>
  );
}
