import { cn } from '../../lib/format';
import type { Country } from './countries';

/** The country's 3:2 flag, 16 px high; an empty grey box where there is no picture. */
export function Flag({ country, className }: { country: Country; className?: string }) {
  const box = cn('h-4 w-6 shrink-0 rounded-[3px]', className);
  if (country.flag === undefined) return <span aria-hidden className={cn(box, 'bg-surface-3')} />;
  return (
    <img
      src={country.flag}
      alt=""
      aria-hidden
      draggable={false}
      className={cn(box, 'object-cover shadow-[0_0_0_1px_#0000001a]')}
    />
  );
}
