import { authTokensSchema, refreshBodySchema, sessionsResponseSchema } from '@kelo/shared';

import type { DevContext } from '../context.js';
import { HttpError, notFound } from '../http/errors.js';
import type { Route } from '../http/router.js';
import { defineRoute } from '../http/router.js';
import { toSessionInfo } from '../state/sessions.js';

const REFRESH_REFUSALS = {
  unknown: new HttpError(401, 'unauthorized', 'unknown refresh token'),
  expired: new HttpError(401, 'unauthorized', 'the refresh token has expired'),
  reused: new HttpError(
    401,
    'refresh_reused',
    'this refresh token was already used; the session is ended',
  ),
  revoked: new HttpError(401, 'session_revoked', 'this session was ended elsewhere'),
} as const;

/** Token refresh, sign-out and the list of the user's signed-in devices. */
export function sessionRoutes(dev: DevContext): Route[] {
  const { sessions } = dev.state;

  return [
    defineRoute({
      method: 'POST',
      path: '/v1/auth/refresh',
      auth: false,
      body: refreshBodySchema,
      answer: authTokensSchema,
      handle: ({ body }) => {
        const outcome = sessions.rotate(body.refreshToken);
        if (!outcome.ok) throw REFRESH_REFUSALS[outcome.reason];
        return outcome.tokens;
      },
    }),

    defineRoute({
      method: 'POST',
      path: '/v1/auth/logout',
      auth: true,
      answer: 'empty',
      handle: ({ auth }) => {
        sessions.revoke(auth.session.id);
      },
    }),

    defineRoute({
      method: 'GET',
      path: '/v1/auth/sessions',
      auth: true,
      answer: sessionsResponseSchema,
      handle: ({ auth }) => {
        const current = auth.session.id;
        const list = sessions
          .activeForUser(auth.user.id)
          .sort(
            (a, b) =>
              Number(b.id === current) - Number(a.id === current) || b.lastUsedAt - a.lastUsedAt,
          );
        return { sessions: list.map((session) => toSessionInfo(session, current)) };
      },
    }),

    defineRoute({
      method: 'POST',
      path: '/v1/auth/sessions/revoke-others',
      auth: true,
      answer: 'empty',
      handle: ({ auth }) => {
        for (const session of sessions.activeForUser(auth.user.id)) {
          if (session.id !== auth.session.id) sessions.revoke(session.id);
        }
      },
    }),

    defineRoute({
      method: 'DELETE',
      path: '/v1/auth/sessions/{id}',
      auth: true,
      answer: 'empty',
      handle: ({ auth, params }) => {
        const session = sessions.get(params.id ?? '');
        if (!session || session.userId !== auth.user.id || session.revokedAt !== null) {
          throw notFound('no such session');
        }
        sessions.revoke(session.id);
      },
    }),
  ];
}
