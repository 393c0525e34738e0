// What the client core adds to the outbox: the request body of a queued message (sealed for an
// end-to-end encrypted chat) and what happens in the cache when the server's copy comes back.
import type { ChatSummary, Envelope, Message, SendMessageBodyInput } from '@kelo/shared';
import type { QueryClient } from '@tanstack/react-query';
import type { OutboxItem } from './db';
import type { E2eePayload } from './e2ee';
import { applyIncomingToChat, chatInList, upsertMessage } from './cache';

export interface OutboxBridgeDeps {
  queryClient: QueryClient;
  api: { chats: { get(chatId: string): Promise<Pick<ChatSummary, 'isE2ee'>> } };
  e2ee: {
    seal(
      chatId: string,
      clientMsgId: string,
      ownUserId: string,
      payload: E2eePayload,
    ): Promise<Envelope[]>;
    remember(message: Message, payload: E2eePayload): void;
  };
  /** The own user id, or none before the profile is known. */
  meId(): string | null;
}

export function payloadOf(item: Pick<OutboxItem, 'body' | 'files'>): E2eePayload {
  return {
    v: 1,
    ...(item.body === '' ? {} : { text: item.body }),
    ...(item.files && item.files.length > 0 ? { files: item.files } : {}),
  };
}

export function createOutboxBridge(deps: OutboxBridgeDeps) {
  async function isEncrypted(chatId: string): Promise<boolean> {
    const listed = chatInList(deps.queryClient, chatId);
    return (listed ?? (await deps.api.chats.get(chatId))).isE2ee;
  }

  async function prepare(item: OutboxItem): Promise<SendMessageBodyInput> {
    const base = {
      clientMsgId: item.clientMsgId,
      attachmentIds: (item.files ?? []).map((file) => file.attachmentId),
      ...(item.replyToId === undefined ? {} : { replyToId: item.replyToId }),
    };
    if (!(await isEncrypted(item.chatId))) {
      return { ...base, ...(item.body === '' ? {} : { body: item.body }) };
    }
    const me = deps.meId();
    if (me === null) throw new Error('the profile is not loaded yet');
    // No body goes to the server: only one envelope per device key.
    const envelopes = await deps.e2ee.seal(item.chatId, item.clientMsgId, me, payloadOf(item));
    return { ...base, envelopes };
  }

  function onSent(message: Message, item: OutboxItem): void {
    let copy = message;
    if (message.kind === 'encrypted') {
      deps.e2ee.remember(message, payloadOf(item));
      copy = { ...message, body: item.body === '' ? null : item.body };
    }
    upsertMessage(deps.queryClient, copy);
    const me = deps.meId();
    if (me !== null)
      applyIncomingToChat(deps.queryClient, copy, { meId: me, countAsUnread: false });
  }

  return { prepare, onSent };
}
