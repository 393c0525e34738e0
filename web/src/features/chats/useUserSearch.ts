import type { PublicUser } from '@kelo/shared';
import { useQuery } from '@tanstack/react-query';
import { useDebounced } from '../../hooks';
import { keys } from '../../lib/cache';
import { services } from '../../lib/services';

export const SEARCH_MIN_LENGTH = 2;
const FRESH_MS = 30_000;

export interface UserSearch {
  /** The trimmed text as typed. */
  typed: string;
  users: PublicUser[] | undefined;
  /** The answer for the typed text is still to come (the pause and a retry included). */
  loading: boolean;
  /** Why the search for the typed text failed, once its retries are over and no answer is held. */
  failure: unknown;
  /** Asks the server again for the typed text. */
  retry: () => void;
}

/** People by name, user name or number: after a 300 ms pause, from 2 characters, per query. */
export function useUserSearch(query: string): UserSearch {
  const typed = query.trim();
  const q = useDebounced(typed, 300);
  const enabled = q.length >= SEARCH_MIN_LENGTH;
  const answer = useQuery({
    queryKey: keys.search(q),
    queryFn: async () => (await services().api.users.search(q)).users,
    enabled,
    staleTime: FRESH_MS,
  });
  const settled = q === typed;
  // A failed query stays in the error status while it is asked again: that is still loading.
  const retrying = answer.isError && answer.isFetching;
  const failed = settled && enabled && answer.isError && !retrying && answer.data === undefined;
  return {
    typed,
    users: settled && enabled ? answer.data : undefined,
    loading: typed.length >= SEARCH_MIN_LENGTH && (!settled || answer.isPending || retrying),
    failure: failed ? answer.error : undefined,
    retry: () => void answer.refetch(),
  };
}
