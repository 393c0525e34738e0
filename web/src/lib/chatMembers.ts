// Who is in a chat as this client knows it: the peer of a direct chat from the chat list, else
// the members of the chat's details (from the cache while they hold, fetched otherwise).
import type { ChatDetails } from '@kelo/shared';
import type { QueryClient } from '@tanstack/react-query';
import { chatInList, keys } from './cache';

export interface ChatMembersDeps {
  queryClient: QueryClient;
  api: { chats: { get(chatId: string): Promise<ChatDetails> } };
}

export function createChatMembers(deps: ChatMembersDeps) {
  return async function chatMembers(chatId: string): Promise<string[]> {
    const listed = chatInList(deps.queryClient, chatId);
    if (listed?.type === 'direct' && listed.peer) return [listed.peer.id];
    // Invalidated details (a member joined or left) are fetched again.
    const details = await deps.queryClient.fetchQuery({
      queryKey: keys.chat(chatId),
      queryFn: () => deps.api.chats.get(chatId),
      staleTime: Infinity,
    });
    return details.members.map((member) => member.user.id);
  };
}
