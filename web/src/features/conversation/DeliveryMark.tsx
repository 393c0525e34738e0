// The state mark in an own bubble's corner.
import { AlertCircle, Check, CheckCheck, Clock } from 'lucide-react';
import { cn } from '../../lib/format';
import type { DeliveryState } from './rows';

const LABELS: Record<DeliveryState, string> = {
  pending: 'отправляется',
  failed: 'не отправлено',
  sent: 'отправлено',
  delivered: 'доставлено',
  read: 'прочитано',
};

export function DeliveryMark({ state }: { state: DeliveryState }) {
  const label = LABELS[state];
  const common = 'size-3.5 shrink-0';
  switch (state) {
    case 'pending':
      return <Clock role="img" aria-label={label} className={common} />;
    case 'failed':
      return <AlertCircle role="img" aria-label={label} className={common} />;
    case 'sent':
      return <Check role="img" aria-label={label} className={common} />;
    case 'delivered':
      return <CheckCheck role="img" aria-label={label} className={common} />;
    case 'read':
      return (
        <CheckCheck
          role="img"
          aria-label={label}
          strokeWidth={3}
          className={cn(common, 'drop-shadow-[0_0_4px_currentColor]')}
        />
      );
  }
}
