// Per-user chat switches (pin, archive, mute, marked unread): the list changes at once and
// returns to its earlier state when the server refuses.
import type { ChatSummary, Message } from '@kelo/shared';
import { toast } from '../stores';
import { chatInList, patchChat } from './cache';
import { humanError } from './humanError';
import { services } from './services';

export interface MyChatSettings {
  pinned?: boolean;
  archived?: boolean;
  mutedUntil?: string | null;
  markedUnread?: boolean;
}

/** Resolves when done; a failure restores `chat` and shows a toast, never a rejection. */
export async function updateMyChat(chat: ChatSummary, body: MyChatSettings): Promise<void> {
  const { api, e2ee, queryClient } = services();
  const now = new Date().toISOString();
  patchChat(queryClient, chat.id, (current) => ({
    ...current,
    ...(body.pinned === undefined
      ? {}
      : { pinnedAt: body.pinned ? (current.pinnedAt ?? now) : null }),
    ...(body.archived === undefined ? {} : { archivedAt: body.archived ? now : null }),
    ...(body.mutedUntil === undefined ? {} : { mutedUntil: body.mutedUntil }),
    ...(body.markedUnread === undefined ? {} : { markedUnread: body.markedUnread }),
  }));
  try {
    const answer = await api.chats.updateMine(chat.id, body);
    const lastMessage = await readablePreview(
      answer.lastMessage,
      chatInList(queryClient, chat.id)?.lastMessage ?? null,
      (message) => e2ee.open(message),
    );
    patchChat(queryClient, chat.id, () => ({ ...answer, lastMessage }));
  } catch (failure) {
    patchChat(queryClient, chat.id, () => chat);
    toast(humanError(failure), 'error');
  }
}

/**
 * The server's copy of the last message carries no text in an encrypted chat: it is opened, or,
 * when that fails, the preview already shown for the same message stays.
 */
async function readablePreview(
  fromServer: Message | null,
  shown: Message | null,
  open: (message: Message) => Promise<Message>,
): Promise<Message | null> {
  if (fromServer === null) return null;
  try {
    return await open(fromServer);
  } catch {
    return shown?.id === fromServer.id ? shown : fromServer;
  }
}
