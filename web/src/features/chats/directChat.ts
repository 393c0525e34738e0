// Starting a direct chat with a picked person: the new-chat dialog and the contacts tab do it.
// Every creation ends the same way: the list is fetched again and the new chat opens.
import type { CreateChatBody } from '@kelo/shared';
import { keys } from '../../lib/cache';
import { humanError } from '../../lib/humanError';
import { services } from '../../lib/services';
import { toast, useUi } from '../../stores';

/**
 * Creates (or finds) the direct chat with `userId`, refreshes the chat list and opens the chat.
 * A failure shows its text as an error toast; gives whether the chat opened.
 */
export async function openDirectChat(userId: string): Promise<boolean> {
  try {
    await createAndOpen({ type: 'direct', userId });
    return true;
  } catch (failure) {
    toast(humanError(failure), 'error');
    return false;
  }
}

/** Creates the chat; then the chat list is fetched again and the new chat opens. */
export async function createAndOpen(body: CreateChatBody): Promise<void> {
  const { api, queryClient } = services();
  const chat = await api.chats.create(body);
  await queryClient.invalidateQueries({ queryKey: keys.chats });
  useUi.getState().openChat(chat.id);
}
