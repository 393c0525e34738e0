import { useQuery } from '@tanstack/react-query';
import { keys } from '../lib/cache';
import { services } from '../lib/services';

export function useChatDetails(chatId: string | null) {
  return useQuery({
    queryKey: chatId === null ? ['chat', 'none'] : keys.chat(chatId),
    queryFn: () => services().api.chats.get(chatId ?? ''),
    enabled: chatId !== null,
  });
}
