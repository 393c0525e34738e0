import type { ChatSummary, CreateChatBody } from '@kelo/shared';
import { chatSummarySchema, createChatBodySchema, messageSchema } from '@kelo/shared';

import type { DevContext } from '../context.js';
import { HttpError, notFound } from '../http/errors.js';
import type { Route } from '../http/router.js';
import { defineRoute } from '../http/router.js';
import { summarizeIssues } from '../schema.js';
import type { ChatRecord, NewChat } from '../state/chats.js';
import { toSummary } from './chatViews.js';
import { storedMessage } from './storedMessage.js';

/** Refuses a channel link name another channel holds. */
export function checkChannelUsername(dev: DevContext, username: string | null | undefined): void {
  if (username && dev.state.chats.findChannelByUsername(username)) {
    throw new HttpError(409, 'username_taken', 'this link name is taken');
  }
}

/** The system message a new group or channel begins with; its actor is the creator. */
export function addCreatedMessage(dev: DevContext, chat: ChatRecord, creatorId: string): void {
  const action = chat.type === 'channel' ? 'channel_created' : 'group_created';
  const message = storedMessage(
    dev,
    chat.id,
    creatorId,
    'system',
    JSON.stringify({ action, title: chat.title }),
  );
  const checked = messageSchema.safeParse(message);
  if (!checked.success) {
    dev.bugs.record(
      'create chat',
      'system message broke messageSchema',
      summarizeIssues(checked.error),
    );
    return;
  }
  dev.state.chats.addMessage(message);
}

/** The record a creation body asks for, its creator first (the owner). */
function newChatOf(dev: DevContext, creatorId: string, body: CreateChatBody): NewChat {
  switch (body.type) {
    case 'direct':
      return {
        type: 'direct',
        title: '',
        memberIds: [...new Set([creatorId, body.userId])],
        isE2ee: false,
      };
    case 'group':
      return {
        type: 'group',
        title: body.title,
        memberIds: [...new Set([creatorId, ...body.memberIds])],
        isE2ee: false,
      };
    case 'channel':
      checkChannelUsername(dev, body.isPublic ? body.username : null);
      return {
        type: 'channel',
        title: body.title,
        memberIds: [creatorId],
        isE2ee: false,
        isPublic: body.isPublic,
        username: body.isPublic ? (body.username ?? null) : null,
        description: body.description ? body.description : null,
      };
  }
}

/** Creates a chat for the user: a direct chat is found again rather than made twice. */
export function createChat(dev: DevContext, creatorId: string, body: CreateChatBody): ChatSummary {
  const { chats, users } = dev.state;
  const ids = body.type === 'direct' ? [body.userId] : body.type === 'group' ? body.memberIds : [];
  const unknown = ids.filter((id) => !users.get(id));
  if (unknown.length > 0) throw notFound(`no account with the id ${unknown.join(', ')}`);
  if (body.type === 'direct') {
    const existing = chats.findDirect(creatorId, body.userId);
    if (existing) return toSummary(dev, existing, creatorId);
  }
  const chat = chats.create(newChatOf(dev, creatorId, body));
  if (chat.type !== 'direct') addCreatedMessage(dev, chat, creatorId);
  for (const memberId of chat.memberIds) {
    dev.realtime.sendToUser(memberId, { type: 'chat.updated', chatId: chat.id });
  }
  return toSummary(dev, chat, creatorId);
}

export function newChatRoutes(dev: DevContext): Route[] {
  return [
    defineRoute({
      method: 'POST',
      path: '/v1/chats',
      auth: true,
      body: createChatBodySchema,
      answer: chatSummarySchema,
      handle: ({ auth, body }) => createChat(dev, auth.user.id, body),
    }),
  ];
}

/** Stores `count` text messages from one member (test seeding: history, unread counts). */
export function seedMessages(
  dev: DevContext,
  chatId: string,
  { senderId, count, body }: { senderId: string; count: number; body: string },
): void {
  for (let n = 0; n < count; n += 1) {
    dev.state.chats.addMessage(storedMessage(dev, chatId, senderId, 'text', body));
  }
}
