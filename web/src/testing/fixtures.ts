// Valid wire records for tests: the shared package's samples, typed as the page reads them.
import type { AuthTokens, Me, Message } from '@kelo/shared';
import { me, message } from '../../../packages/shared/src/testing/fixtures';

export const ME: Me = me;

/** A stored text message in a chat, sent by `ME`. */
export const MESSAGE: Message = message;

/** Tokens named by `tag`, the access token living `lifeMs` from `now`. */
export function tokens(tag: string, now: number, lifeMs = 15 * 60_000): AuthTokens {
  return {
    accessToken: `access-${tag}`,
    accessExpiresAt: new Date(now + lifeMs).toISOString(),
    refreshToken: `refresh-${tag}-0123456789abcdef`,
    refreshExpiresAt: new Date(now + 60 * 86_400_000).toISOString(),
  };
}
