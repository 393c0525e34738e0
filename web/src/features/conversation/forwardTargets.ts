// Which chats a message may be forwarded to. The server refuses the whole forward when one
// target is refused, so the dialog offers only chats that take it, and no more than one
// forward may reach.
import { FORWARD_TARGETS_MAX, type ChatSummary } from '@kelo/shared';

/** Only a channel's owners and admins post in it; its other members just read. */
export function isChannelSubscriber(chat: Pick<ChatSummary, 'type' | 'role'>): boolean {
  return chat.type === 'channel' && chat.role === 'member';
}

/** The chats offered, in list order: those the user may post in, end-to-end ones excepted. */
export function forwardTargets(chats: readonly ChatSummary[]): ChatSummary[] {
  return chats.filter((chat) => !chat.isE2ee && !isChannelSubscriber(chat));
}

/** The selection after a row was pressed; a new pick past the limit is not taken. */
export function toggledSelection(selection: readonly string[], chatId: string): string[] {
  if (selection.includes(chatId)) return selection.filter((id) => id !== chatId);
  if (selection.length >= FORWARD_TARGETS_MAX) return [...selection];
  return [...selection, chatId];
}
