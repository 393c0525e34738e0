import type { HistoryQuery, Message } from '@kelo/shared';
import {
  chatDetailsSchema,
  chatListResponseSchema,
  chatSummarySchema,
  historyQuerySchema,
  historyResponseSchema,
  markReadBodySchema,
  PINNED_CHATS_MAX,
  presenceQuerySchema,
  presenceResponseSchema,
  receiptSchema,
  receiptsResponseSchema,
  updateMyChatSettingsBodySchema,
} from '@kelo/shared';

import type { DevContext } from '../context.js';
import { HttpError, notFound } from '../http/errors.js';
import type { Route } from '../http/router.js';
import { defineRoute } from '../http/router.js';
import {
  chatsOf,
  memberChat,
  messagesInOrder,
  presenceOf,
  pushReceipt,
  receiptOf,
  requestOrigin,
  toDetails,
  toSummary,
} from './chatViews.js';

interface HistoryPage {
  items: Message[];
  nextCursor: string | null;
}

/**
 * One page of history, newest first. Without a cursor: the newest `limit`; with `before`: the
 * newest `limit` older than it, `nextCursor` the oldest id of the page while older ones remain;
 * with `after`: the oldest `limit` newer than it, `nextCursor` the newest id of the page while
 * newer ones remain (so a client pages forward with `after` = `nextCursor`).
 */
export function historyPage(all: readonly Message[], query: HistoryQuery): HistoryPage {
  if (query.after !== undefined) {
    const after = query.after;
    const newer = all.filter((m) => m.id > after);
    const page = newer.slice(0, query.limit);
    const more = newer.length > page.length;
    return { items: page.reverse(), nextCursor: more ? (page[0]?.id ?? null) : null };
  }
  const before = query.before;
  const older = before === undefined ? [...all] : all.filter((m) => m.id < before);
  const page = older.slice(-query.limit);
  const more = older.length > page.length;
  return { items: page.reverse(), nextCursor: more ? (page.at(-1)?.id ?? null) : null };
}

/** The chat list, chat details, history, read marks, receipts, per-user settings, presence. */
export function chatRoutes(dev: DevContext): Route[] {
  const { chats, memberStates } = dev.state;

  return [
    defineRoute({
      method: 'GET',
      path: '/v1/chats',
      auth: true,
      answer: chatListResponseSchema,
      handle: ({ auth }) => ({ chats: chatsOf(dev, auth.user.id) }),
    }),

    defineRoute({
      method: 'GET',
      path: '/v1/chats/{id}',
      auth: true,
      answer: chatDetailsSchema,
      handle: ({ auth, params, req }) =>
        toDetails(
          dev,
          memberChat(dev, auth.user.id, params.id ?? ''),
          auth.user.id,
          requestOrigin(req),
        ),
    }),

    defineRoute({
      method: 'GET',
      path: '/v1/chats/{id}/messages',
      auth: true,
      query: historyQuerySchema,
      answer: historyResponseSchema,
      handle: ({ auth, params, query }) => {
        const chat = memberChat(dev, auth.user.id, params.id ?? '');
        if (query.before !== undefined && query.after !== undefined) {
          throw new HttpError(400, 'bad_request', 'give either before or after, not both');
        }
        return historyPage(messagesInOrder(dev, chat.id), query);
      },
    }),

    defineRoute({
      method: 'POST',
      path: '/v1/chats/{id}/read',
      auth: true,
      body: markReadBodySchema,
      answer: receiptSchema,
      handle: ({ auth, params, body }) => {
        const chat = memberChat(dev, auth.user.id, params.id ?? '');
        if (!chats.findMessage(chat.id, body.messageId)) {
          throw notFound('the message is not in this chat');
        }
        memberStates.markRead(chat.id, auth.user.id, body.messageId);
        memberStates.update(chat.id, auth.user.id, { markedUnread: false });
        return pushReceipt(dev, chat, auth.user.id);
      },
    }),

    defineRoute({
      method: 'GET',
      path: '/v1/chats/{id}/receipts',
      auth: true,
      answer: receiptsResponseSchema,
      handle: ({ auth, params }) => {
        const chat = memberChat(dev, auth.user.id, params.id ?? '');
        return { receipts: chat.memberIds.map((memberId) => receiptOf(dev, chat, memberId)) };
      },
    }),

    defineRoute({
      method: 'PATCH',
      path: '/v1/chats/{id}/me',
      auth: true,
      body: updateMyChatSettingsBodySchema,
      answer: chatSummarySchema,
      handle: ({ auth, params, body }) => {
        const userId = auth.user.id;
        const chat = memberChat(dev, userId, params.id ?? '');
        const current = memberStates.get(chat.id, userId);
        const now = dev.clock.now();
        if (body.pinned === true && current.pinnedAt === null) {
          const pinned = chats
            .all()
            .filter((other) => memberStates.get(other.id, userId).pinnedAt !== null).length;
          if (pinned >= PINNED_CHATS_MAX) {
            throw new HttpError(
              400,
              'pin_limit',
              `at most ${PINNED_CHATS_MAX} chats can be pinned`,
            );
          }
        }
        memberStates.update(chat.id, userId, {
          ...(body.pinned === undefined
            ? {}
            : { pinnedAt: body.pinned ? (current.pinnedAt ?? now) : null }),
          ...(body.archived === undefined ? {} : { archivedAt: body.archived ? now : null }),
          ...(body.mutedUntil === undefined ? {} : { mutedUntil: body.mutedUntil }),
          ...(body.markedUnread === undefined ? {} : { markedUnread: body.markedUnread }),
        });
        // The user's other devices refetch.
        dev.realtime.sendToUser(userId, { type: 'chat.updated', chatId: chat.id });
        return toSummary(dev, chat, userId);
      },
    }),

    defineRoute({
      method: 'GET',
      path: '/v1/presence',
      auth: true,
      query: presenceQuerySchema,
      answer: presenceResponseSchema,
      handle: ({ auth, query }) => {
        // Whoever asks hears of later changes over the socket.
        dev.state.presence.watch(auth.user.id, query.userIds);
        return { presence: query.userIds.map((id) => presenceOf(dev, id)) };
      },
    }),
  ];
}
