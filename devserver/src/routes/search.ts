import type { PublicUser } from '@kelo/shared';
import {
  channelSearchResponseSchema,
  parsePhone,
  searchQuerySchema,
  searchResponseSchema,
  userSearchQuerySchema,
  userSearchResponseSchema,
} from '@kelo/shared';

import type { DevContext } from '../context.js';
import type { Route } from '../http/router.js';
import { defineRoute } from '../http/router.js';
import type { ChatRecord } from '../state/chats.js';
import type { UserRecord } from '../state/users.js';
import { memberChat, messagesInOrder, toPreview, toPublicUser, toSummary } from './chatViews.js';

const RESULTS_MAX = 30;

const withoutAt = (text: string) => (text.startsWith('@') ? text.slice(1) : text);

/** By display name, by user name (with or without "@"), or by a whole international number. */
export function userMatches(user: UserRecord, q: string): boolean {
  const text = q.toLowerCase();
  const name = withoutAt(text);
  if (user.displayName.toLowerCase().includes(text)) return true;
  if (name !== '' && user.username?.toLowerCase().includes(name)) return true;
  return parsePhone(q)?.e164 === user.phone;
}

/** A public channel by its title or its link name (with or without "@"). */
export function channelMatches(chat: ChatRecord, q: string): boolean {
  const text = q.toLowerCase();
  const name = withoutAt(text);
  return (
    chat.title.toLowerCase().includes(text) ||
    (name !== '' && (chat.username?.toLowerCase().includes(name) ?? false))
  );
}

/** People, public channels and message bodies. */
export function searchRoutes(dev: DevContext): Route[] {
  const { users, chats } = dev.state;
  return [
    defineRoute({
      method: 'GET',
      path: '/v1/users/search',
      auth: true,
      query: userSearchQuerySchema,
      answer: userSearchResponseSchema,
      handle: ({ auth, query }) => {
        const found: PublicUser[] = users
          .all()
          .filter((user) => user.id !== auth.user.id && userMatches(user, query.q))
          .slice(0, RESULTS_MAX)
          .map((user) => toPublicUser(dev, user));
        return { users: found };
      },
    }),

    defineRoute({
      method: 'GET',
      path: '/v1/channels/search',
      auth: true,
      query: userSearchQuerySchema,
      answer: channelSearchResponseSchema,
      handle: ({ auth, query }) => ({
        channels: chats
          .all()
          .filter(
            (chat) => chat.type === 'channel' && chat.isPublic && channelMatches(chat, query.q),
          )
          .slice(0, RESULTS_MAX)
          .map((chat) => toPreview(dev, chat, auth.user.id)),
      }),
    }),

    defineRoute({
      method: 'GET',
      path: '/v1/search',
      auth: true,
      query: searchQuerySchema,
      answer: searchResponseSchema,
      handle: ({ auth, query }) => {
        const userId = auth.user.id;
        const text = query.q.toLowerCase();
        const inScope =
          query.chatId === undefined
            ? chats.all().filter((chat) => chat.memberIds.includes(userId))
            : [memberChat(dev, userId, query.chatId)];
        // Sealed chats hold no readable bodies on the server.
        const hits = inScope
          .filter((chat) => !chat.isE2ee)
          .flatMap((chat) => {
            const title = toSummary(dev, chat, userId).title;
            return messagesInOrder(dev, chat.id)
              .filter(
                (m) =>
                  m.kind !== 'system' &&
                  m.kind !== 'encrypted' &&
                  m.deletedAt === null &&
                  (m.body ?? '').toLowerCase().includes(text),
              )
              .map((message) => ({ message, chatTitle: title }));
          })
          .sort((a, b) => (a.message.id < b.message.id ? 1 : a.message.id > b.message.id ? -1 : 0))
          .slice(0, query.limit);
        return { messages: hits };
      },
    }),
  ];
}
