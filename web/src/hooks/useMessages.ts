import {
  infiniteQueryOptions,
  useInfiniteQuery,
  usePrefetchInfiniteQuery,
} from '@tanstack/react-query';
import { keys, type HistoryPage } from '../lib/cache';
import { services } from '../lib/services';

export const HISTORY_PAGE_SIZE = 50;

/** One page of history, its messages opened; a failed opening fails the page. */
export async function fetchHistoryPage(
  chatId: string,
  before: string | null,
): Promise<HistoryPage> {
  const { api, e2ee } = services();
  const page = await api.chats.history(chatId, {
    limit: HISTORY_PAGE_SIZE,
    ...(before === null ? {} : { before }),
  });
  return { items: await e2ee.openAll(page.items), nextCursor: page.nextCursor };
}

/** History changes only through the cache functions and the resync: it never goes stale. */
const historyQuery = (chatId: string) =>
  infiniteQueryOptions({
    queryKey: keys.messages(chatId),
    queryFn: ({ pageParam }) => fetchHistoryPage(chatId, pageParam),
    initialPageParam: null as string | null,
    getNextPageParam: (last: HistoryPage) => last.nextCursor,
    staleTime: Infinity,
  });

export function useMessages(chatId: string) {
  return useInfiniteQuery(historyQuery(chatId));
}

/** Asks for the newest page while the view that shows it is still being rendered, not once it
 * has been put on the screen: a chat opened without its history cached waits for one round trip
 * less. */
export function usePrefetchMessages(chatId: string): void {
  usePrefetchInfiniteQuery(historyQuery(chatId));
}
