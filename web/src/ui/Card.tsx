import type { ReactNode } from 'react';
import { cn } from '../lib/format';

/** A bordered panel of the settings pages. */
export function Card({ className, children }: { className?: string; children?: ReactNode }) {
  return (
    <div
      className={cn(
        'rounded-2xl border border-border bg-surface p-4 shadow-[0_1px_2px_#1e14500a] dark:shadow-none',
        className,
      )}
    >
      {children}
    </div>
  );
}

/** The rounded square an icon stands in at the start of a card; `muted` for an off state. */
export function CardIcon({ muted = false, children }: { muted?: boolean; children: ReactNode }) {
  return (
    <span
      className={cn(
        'flex size-9 shrink-0 items-center justify-center rounded-[11px] [&_svg]:size-[18px]',
        muted ? 'bg-surface-2 text-fg-muted' : 'bg-accent-soft text-accent',
      )}
    >
      {children}
    </span>
  );
}
