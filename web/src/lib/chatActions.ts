// Per-user chat switches (pin, archive, mute, marked unread). The chat list's menu changes the
// list at once and returns it to its earlier state when the server refuses; the info panel
// waits for the answer.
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
  const { api, queryClient } = services();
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
    await applyChatAnswer(await api.chats.updateMine(chat.id, body));
  } catch (failure) {
    patchChat(queryClient, chat.id, () => chat);
    toast(humanError(failure), 'error');
  }
}

/**
 * The chat info panel's way: nothing changes before the server answers, and a refusal only
 * shows its toast. Resolves either way.
 */
export async function saveMyChat(chatId: string, body: MyChatSettings): Promise<void> {
  try {
    await applyChatAnswer(await services().api.chats.updateMine(chatId, body));
  } catch (failure) {
    toast(humanError(failure), 'error');
  }
}

/** The server's answer replaces the chat's list entry and overlays its details, opened. */
async function applyChatAnswer(answer: ChatSummary): Promise<void> {
  const { e2ee, queryClient } = services();
  const lastMessage = await readablePreview(
    answer.lastMessage,
    chatInList(queryClient, answer.id)?.lastMessage ?? null,
    (message) => e2ee.open(message),
  );
  patchChat(queryClient, answer.id, () => ({ ...answer, lastMessage }));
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
