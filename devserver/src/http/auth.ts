import type { IncomingMessage } from 'node:http';

import type { DevContext } from '../context.js';
import { unauthorized } from './errors.js';
import type { AuthContext } from './router.js';

export function bearerToken(req: IncomingMessage): string | null {
  const header = req.headers.authorization;
  const match = header === undefined ? null : /^Bearer\s+(\S+)\s*$/i.exec(header);
  return match?.[1] ?? null;
}

/**
 * The caller of an authenticated endpoint. Every refusal is 401 `unauthorized`, which makes
 * the client refresh once; for a revoked session that refresh then ends the sign-in.
 */
export function authenticate(dev: DevContext, req: IncomingMessage): AuthContext {
  const token = bearerToken(req);
  if (token === null) throw unauthorized('an access token is required');
  const check = dev.state.sessions.checkAccessToken(token);
  if (!check.ok) {
    throw unauthorized(
      check.reason === 'revoked'
        ? 'this session has been ended'
        : check.reason === 'expired'
          ? 'the access token has expired'
          : 'unknown access token',
    );
  }
  const user = dev.state.users.get(check.session.userId);
  if (!user) throw unauthorized('the account no longer exists');
  dev.state.sessions.touch(check.session);
  return { user, session: check.session };
}
