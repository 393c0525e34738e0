import { useQuery } from '@tanstack/react-query';
import { keys, type ReceiptList } from '../lib/cache';
import { services } from '../lib/services';

const selectReceipts = (list: ReceiptList) => list.receipts;

/** Receipts change only through realtime events: they never go stale. */
export function useReceipts(chatId: string) {
  return useQuery({
    queryKey: keys.receipts(chatId),
    queryFn: () => services().api.chats.receipts(chatId),
    staleTime: Infinity,
    select: selectReceipts,
  });
}
