// What the call screens read besides the call store: the line under the title, the chat's
// title and the members' names.
import type { PublicUser } from '@kelo/shared';
import { useMemo } from 'react';
import { useChatDetails, useChatSummary, useNow } from '../../hooks';
import type { ActiveCall } from '../../lib/calls';
import { statusLine } from './callView';

/** The kind and status line, recomputed every second for the running clock. */
export function useStatus(active: Pick<ActiveCall, 'phase' | 'connectedAt' | 'call'>): string {
  // A store change can render between two ticks: the clock never shows a moment already past.
  const now = Math.max(useNow(1000), active.connectedAt ?? 0);
  return statusLine(active, now);
}

/** The chat's title, or `fallback` when it has none or is not in the cached list. */
export function useCallTitle(chatId: string, fallback: string): string {
  return useChatSummary(chatId)?.title || fallback;
}

/** The chat's members by user id, for the tiles' names and avatars. */
export function useMembers(chatId: string): ReadonlyMap<string, PublicUser> {
  const { data } = useChatDetails(chatId);
  return useMemo(
    () => new Map((data?.members ?? []).map((member) => [member.user.id, member.user])),
    [data],
  );
}
