import type { Attachment, Message, SendMessageBody } from '@kelo/shared';
import { messageSchema, sendMessageBodySchema } from '@kelo/shared';

import { isoTime } from '../clock.js';
import type { DevContext } from '../context.js';
import { HttpError, notFound } from '../http/errors.js';
import type { Route } from '../http/router.js';
import { defineRoute } from '../http/router.js';
import { summarizeIssues } from '../schema.js';
import type { SendRecord } from '../state/chats.js';
import { toAttachment } from '../state/storage.js';

export interface SendOutcome {
  message: Message;
  /** false when the chat already held a message with this client id. */
  created: boolean;
}

/**
 * Stores a message the user sends (over REST or the socket) and tells every socket of every
 * member, the sender's own included (the sender's other devices learn of it that way, and the
 * sending page takes it as the delivery). Sends are idempotent by `clientMsgId` within the chat: a
 * repeat answers the stored message and tells nobody again.
 */
export function sendMessage(
  dev: DevContext,
  userId: string,
  chatId: string,
  body: SendMessageBody,
  via: SendRecord['via'],
): SendOutcome {
  const { chats } = dev.state;
  const record = (outcome: SendRecord['outcome']): void =>
    chats.recordSend(chatId, { clientMsgId: body.clientMsgId, via, outcome, at: dev.clock.now() });

  const chat = chats.get(chatId);
  if (!chat) throw notFound('no chat with this id');
  if (!chat.memberIds.includes(userId)) {
    record('refused');
    throw new HttpError(403, 'forbidden', 'you are not a member of this chat');
  }
  const stored = chats.findByClientMsgId(chatId, body.clientMsgId);
  if (stored) {
    record('repeat');
    return { message: stored, created: false };
  }
  const replied =
    body.replyToId === undefined ? undefined : chats.findMessage(chatId, body.replyToId);
  if (body.replyToId !== undefined && !replied) {
    record('refused');
    throw notFound('the message answered is not in this chat');
  }
  let attachments: Attachment[];
  try {
    attachments = attachmentsToSend(dev, userId, body.attachmentIds);
  } catch (failure) {
    record('refused');
    throw failure;
  }

  const encrypted = (body.envelopes?.length ?? 0) > 0;
  const message: Message = {
    id: dev.newId(),
    chatId,
    senderId: userId,
    clientMsgId: body.clientMsgId,
    // A message with files and no envelopes is media, its text the caption.
    kind: encrypted ? 'encrypted' : attachments.length > 0 ? 'media' : 'text',
    body: encrypted ? null : (body.body ?? null),
    replyTo: replied ? quoteOf(replied) : null,
    forwardedFrom: null,
    attachments,
    reactions: [],
    envelopes: body.envelopes ?? [],
    editedAt: null,
    deletedAt: null,
    createdAt: isoTime(dev.clock.now()),
  };
  // A message that breaks the contract is this server's bug: it is neither stored nor sent.
  const checked = messageSchema.safeParse(message);
  if (!checked.success) {
    dev.bugs.record(
      'send message',
      'stored message broke messageSchema',
      summarizeIssues(checked.error),
    );
    throw new HttpError(500, 'internal', 'internal error of the development server');
  }
  chats.addMessage(message);
  record('stored');
  for (const memberId of chat.memberIds) {
    dev.realtime.sendToUser(memberId, { type: 'message.new', message });
  }
  return { message, created: true };
}

/** How an answer quotes the message it answers. */
export function quoteOf(replied: Message): NonNullable<Message['replyTo']> {
  return {
    id: replied.id,
    senderId: replied.senderId,
    body: replied.body,
    kind: replied.kind,
    deleted: replied.deletedAt !== null,
  };
}

/** Whether this send repeats a message the user already stored in the chat. */
export function isStoredRepeat(
  dev: DevContext,
  userId: string,
  chatId: string,
  clientMsgId: string,
): boolean {
  const chat = dev.state.chats.get(chatId);
  return (
    chat !== undefined &&
    chat.memberIds.includes(userId) &&
    dev.state.chats.findByClientMsgId(chatId, clientMsgId) !== undefined
  );
}

/** The attachments a message names: each one uploaded and completed by the sender. */
function attachmentsToSend(dev: DevContext, userId: string, ids: readonly string[]): Attachment[] {
  return ids.map((id) => {
    const record = dev.state.attachments.get(id);
    if (!record || record.ownerId !== userId || !record.completed) {
      throw notFound(`no completed attachment ${id} of yours`);
    }
    return toAttachment(record);
  });
}

/** Sending messages over REST; the socket's `message.send` shares `sendMessage`. */
export function messageRoutes(dev: DevContext): Route[] {
  return [
    defineRoute({
      method: 'POST',
      path: '/v1/chats/{id}/messages',
      auth: true,
      body: sendMessageBodySchema,
      answer: messageSchema,
      handle: ({ auth, body, params }) =>
        sendMessage(dev, auth.user.id, params.id ?? '', body, 'rest').message,
    }),
  ];
}
