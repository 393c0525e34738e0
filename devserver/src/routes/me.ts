import {
  deleteAccountBodySchema,
  meSchema,
  updateProfileBodySchema,
  usernameAvailableQuerySchema,
  usernameAvailableResponseSchema,
} from '@kelo/shared';
import { z } from 'zod';

import type { DevContext } from '../context.js';
import { HttpError } from '../http/errors.js';
import type { Route } from '../http/router.js';
import { defineRoute } from '../http/router.js';
import type { UserRecord } from '../state/users.js';
import { toMe } from '../state/users.js';

const emailBodySchema = z.object({ email: z.email() });

/** The signed-in user's profile and the user-name check of the profile form. */
export function meRoutes(dev: DevContext): Route[] {
  const { users, sessions, google } = dev.state;

  /** A name is free for the user when nobody else holds it, in any letter case. */
  const isFreeFor = (username: string, user: UserRecord): boolean => {
    const holder = users.findByUsername(username);
    return holder === undefined || holder.id === user.id;
  };

  return [
    defineRoute({
      method: 'GET',
      path: '/v1/me',
      auth: true,
      answer: meSchema,
      handle: ({ auth }) => toMe(auth.user),
    }),

    defineRoute({
      method: 'PATCH',
      path: '/v1/me',
      auth: true,
      body: updateProfileBodySchema,
      answer: meSchema,
      handle: ({ auth, body }) => {
        if (body.username !== undefined && !isFreeFor(body.username, auth.user)) {
          throw new HttpError(409, 'username_taken', 'this user name is taken');
        }
        return toMe(users.update(auth.user, body));
      },
    }),

    defineRoute({
      method: 'DELETE',
      path: '/v1/me/avatar',
      auth: true,
      answer: meSchema,
      handle: ({ auth }) => toMe(users.update(auth.user, { avatarUrl: null })),
    }),

    defineRoute({
      method: 'POST',
      path: '/v1/me/email',
      auth: true,
      body: emailBodySchema,
      answer: 'json',
      // No mail leaves this server: the address is kept unconfirmed, as after a real send.
      handle: ({ auth, body }) => {
        Object.assign(auth.user, { email: body.email, emailVerified: false });
        return { sent: true };
      },
    }),

    defineRoute({
      method: 'DELETE',
      path: '/v1/me/identities/google',
      auth: true,
      answer: 'empty',
      handle: ({ auth }) => {
        auth.user.linkedProviders = auth.user.linkedProviders.filter((p) => p !== 'google');
        google.unlinkUser(auth.user.id);
      },
    }),

    defineRoute({
      method: 'DELETE',
      path: '/v1/me',
      auth: true,
      body: deleteAccountBodySchema,
      answer: 'empty',
      handle: ({ auth }) => {
        for (const session of sessions.activeForUser(auth.user.id)) sessions.revoke(session.id);
        google.unlinkUser(auth.user.id);
        users.retire(auth.user);
      },
    }),

    defineRoute({
      method: 'GET',
      path: '/v1/users/username-available',
      auth: true,
      query: usernameAvailableQuerySchema,
      answer: usernameAvailableResponseSchema,
      handle: ({ auth, query }) => ({ available: isFreeFor(query.username, auth.user) }),
    }),
  ];
}
