import type { Message, ReactionSummary, ServerEvent } from '@kelo/shared';
import {
  editMessageBodySchema,
  forwardBodySchema,
  emojiSchema,
  messageSchema,
  reactionSummarySchema,
} from '@kelo/shared';
import { z } from 'zod';

import { isoTime } from '../clock.js';
import type { DevContext } from '../context.js';
import { HttpError, notFound } from '../http/errors.js';
import type { Route } from '../http/router.js';
import { defineRoute } from '../http/router.js';
import type { ChatRecord } from '../state/chats.js';
import { memberChat, roleOf } from './chatViews.js';

const reactionsAnswerSchema = z.object({ reactions: z.array(reactionSummarySchema) });
const forwardAnswerSchema = z.object({ items: z.array(messageSchema) });

const forbidden = (message: string): HttpError => new HttpError(403, 'forbidden', message);
const invalid = (message: string): HttpError => new HttpError(400, 'validation_failed', message);

interface Located {
  chat: ChatRecord;
  message: Message;
}

/** The message and its chat, when the user is a member; a deleted message is gone. */
function locate(dev: DevContext, userId: string, messageId: string): Located {
  const message = dev.state.chats.findMessageAnywhere(messageId);
  if (!message || message.deletedAt !== null) throw notFound('no message with this id');
  return { chat: memberChat(dev, userId, message.chatId), message };
}

const isManager = (chat: ChatRecord, userId: string): boolean => roleOf(chat, userId) !== 'member';

/** Own messages; in a channel every post for its owner and admins, who speak for it. */
function mayEdit(chat: ChatRecord, message: Message, userId: string): boolean {
  if (chat.type === 'channel') return isManager(chat, userId);
  return message.senderId === userId;
}

/** The sender; group and channel owners and admins may remove anyone's message. */
function mayDelete(chat: ChatRecord, message: Message, userId: string): boolean {
  if (chat.type === 'channel') return isManager(chat, userId);
  return message.senderId === userId || (chat.type === 'group' && isManager(chat, userId));
}

function tellMembers(dev: DevContext, chat: ChatRecord, frame: ServerEvent): void {
  for (const memberId of chat.memberIds) dev.realtime.sendToUser(memberId, frame);
}

type EditBody = z.infer<typeof editMessageBodySchema>;

/** A plain message takes a new text; an end-to-end one new envelopes, as a send would. */
function editedMessage(dev: DevContext, message: Message, body: EditBody): Message {
  const editedAt = isoTime(dev.clock.now());
  if (message.kind === 'encrypted') {
    if (body.body !== undefined) throw invalid('an end-to-end message is edited with envelopes');
    if (!body.envelopes || body.envelopes.length === 0) {
      throw invalid('an end-to-end message needs envelopes');
    }
    return { ...message, envelopes: body.envelopes, editedAt };
  }
  if (body.envelopes !== undefined) throw invalid('only an end-to-end message takes envelopes');
  if (message.kind === 'system') throw forbidden('system messages cannot be edited');
  const text = body.body ?? '';
  if (text.trim() === '' && message.attachments.length === 0) {
    throw invalid('the new text is empty');
  }
  return { ...message, body: text, editedAt };
}

/** The reaction summaries with the user's emoji added or taken away, in first-use order. */
export function toggledReactions(
  reactions: readonly ReactionSummary[],
  emoji: string,
  userId: string,
  on: boolean,
): ReactionSummary[] {
  const current = reactions.find((reaction) => reaction.emoji === emoji);
  if (on) {
    if (current?.userIds.includes(userId)) return [...reactions];
    return current
      ? reactions.map((r) => (r === current ? { emoji, userIds: [...r.userIds, userId] } : r))
      : [...reactions, { emoji, userIds: [userId] }];
  }
  return reactions
    .map((r) => (r === current ? { emoji, userIds: r.userIds.filter((id) => id !== userId) } : r))
    .filter((r) => r.userIds.length > 0);
}

/** Edits, deletions, reactions and forwarding of stored messages. */
export function messageChangeRoutes(dev: DevContext): Route[] {
  const { chats } = dev.state;

  const react = (on: boolean) =>
    defineRoute({
      method: on ? 'PUT' : 'DELETE',
      path: '/v1/messages/{id}/reactions/{emoji}',
      auth: true,
      answer: reactionsAnswerSchema,
      handle: ({ auth, params }) => {
        // The router has percent-decoded the segment already.
        const emoji = params.emoji ?? '';
        if (!emojiSchema.safeParse(emoji).success) throw invalid('the reaction is not an emoji');
        const { chat, message } = locate(dev, auth.user.id, params.id ?? '');
        if (message.kind === 'system') throw forbidden('system messages take no reactions');
        if (!chat.reactionsEnabled) throw forbidden('reactions are off in this chat');
        const reactions = toggledReactions(message.reactions, emoji, auth.user.id, on);
        chats.replaceMessage({ ...message, reactions });
        tellMembers(dev, chat, {
          type: 'reaction.updated',
          chatId: chat.id,
          messageId: message.id,
          reactions,
        });
        return { reactions };
      },
    });

  return [
    defineRoute({
      method: 'PATCH',
      path: '/v1/messages/{id}',
      auth: true,
      body: editMessageBodySchema,
      answer: messageSchema,
      handle: ({ auth, body, params }) => {
        const { chat, message } = locate(dev, auth.user.id, params.id ?? '');
        if (!mayEdit(chat, message, auth.user.id)) throw forbidden('you may not edit this message');
        const edited = editedMessage(dev, message, body);
        chats.replaceMessage(edited);
        tellMembers(dev, chat, { type: 'message.updated', message: edited });
        return edited;
      },
    }),
    defineRoute({
      method: 'DELETE',
      path: '/v1/messages/{id}',
      auth: true,
      answer: 'empty',
      handle: ({ auth, params }) => {
        const { chat, message } = locate(dev, auth.user.id, params.id ?? '');
        if (!mayDelete(chat, message, auth.user.id)) {
          throw forbidden('you may not delete this message');
        }
        chats.replaceMessage({
          ...message,
          body: null,
          attachments: [],
          reactions: [],
          envelopes: [],
          deletedAt: isoTime(dev.clock.now()),
        });
        // Answers quoting it read deleted from now on.
        for (const quoting of chats.messages(chat.id)) {
          if (quoting.replyTo?.id === message.id) {
            chats.replaceMessage({
              ...quoting,
              replyTo: { ...quoting.replyTo, body: null, deleted: true },
            });
          }
        }
        tellMembers(dev, chat, { type: 'message.deleted', chatId: chat.id, messageId: message.id });
      },
    }),
    react(true),
    react(false),
    defineRoute({
      method: 'POST',
      path: '/v1/messages/forward',
      auth: true,
      body: forwardBodySchema,
      answer: forwardAnswerSchema,
      handle: ({ auth, body }) => {
        const userId = auth.user.id;
        const originals = body.messageIds.map((id) => locate(dev, userId, id).message);
        if (originals.some((m) => m.kind === 'encrypted' || m.kind === 'system')) {
          throw forbidden('end-to-end and system messages cannot be forwarded');
        }
        const targets = [...new Set(body.toChatIds)].map((id) => memberChat(dev, userId, id));
        if (targets.some((chat) => chat.isE2ee)) {
          throw forbidden('messages cannot be forwarded into an end-to-end chat');
        }
        if (targets.some((chat) => chat.type === 'channel' && !isManager(chat, userId))) {
          throw forbidden('only owners and admins post in a channel');
        }
        const items: Message[] = [];
        for (const chat of targets) {
          for (const original of originals) {
            const copy: Message = {
              ...original,
              id: dev.newId(),
              chatId: chat.id,
              senderId: userId,
              clientMsgId: dev.newId(),
              replyTo: null,
              // A forward of a forward names the first author.
              forwardedFrom: original.forwardedFrom ?? {
                messageId: original.id,
                senderId: original.senderId,
              },
              reactions: [],
              editedAt: null,
              createdAt: isoTime(dev.clock.now()),
            };
            chats.addMessage(copy);
            tellMembers(dev, chat, { type: 'message.new', message: copy });
            items.push(copy);
          }
        }
        return { items };
      },
    }),
  ];
}
