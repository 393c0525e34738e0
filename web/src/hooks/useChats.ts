import type { ChatSummary } from '@kelo/shared';
import { useQuery } from '@tanstack/react-query';
import { keys, type ChatList } from '../lib/cache';
import { services } from '../lib/services';

/** The chat list with every last message opened; one failed opening fails (and retries) all. */
export async function fetchChats(): Promise<ChatList> {
  const { api, e2ee } = services();
  const { chats } = await api.chats.list();
  return {
    chats: await Promise.all(
      chats.map(async (chat) =>
        chat.lastMessage ? { ...chat, lastMessage: await e2ee.open(chat.lastMessage) } : chat,
      ),
    ),
  };
}

const selectChats = (list: ChatList) => list.chats;

export function useChats() {
  return useQuery({ queryKey: keys.chats, queryFn: fetchChats, select: selectChats });
}

export function useChatSummary(chatId: string | null): ChatSummary | undefined {
  const { data } = useChats();
  return chatId === null ? undefined : data?.find((chat) => chat.id === chatId);
}
