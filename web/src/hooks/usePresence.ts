import type { Presence } from '@kelo/shared';
import { useEffect } from 'react';
import { useRealtime } from '../lib/realtime';
import { services } from '../lib/services';

/** A user's presence from the realtime store, asked for once per user id the view shows. */
export function usePresence(userId: string | null): Presence | undefined {
  useEffect(() => {
    if (userId === null) return;
    services()
      .api.users.presence([userId])
      .then(({ presence }) => useRealtime.getState().setPresence(presence))
      .catch(() => {
        // the realtime events keep it up to date anyway
      });
  }, [userId]);
  return useRealtime((state) => (userId === null ? undefined : state.presence[userId]));
}
