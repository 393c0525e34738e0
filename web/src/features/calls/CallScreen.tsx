// The active call's place, always mounted by the shell: nothing without an active call. The
// screens themselves load with the first call, so they weigh nothing on the page's start.
import { lazy, Suspense } from 'react';
import { useCall } from '../../lib/calls';

const ActiveCallScreen = lazy(() => import('./ActiveCallScreen'));

export function CallScreen() {
  const active = useCall((state) => state.active);
  if (!active) return null;
  // One call's screens keep their dialog state until the call ends.
  return (
    <Suspense fallback={null}>
      <ActiveCallScreen key={active.call.chatId} active={active} />
    </Suspense>
  );
}
