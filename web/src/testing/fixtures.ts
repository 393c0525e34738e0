// Valid wire records for tests.
import type { AuthTokens, Me } from '@kelo/shared';

export const ME: Me = {
  id: '0191f3a2-7c1e-7a10-8b2c-3d4e5f607182',
  phone: '+79123456789',
  username: 'john_doe',
  displayName: 'John',
  avatarUrl: null,
  bio: null,
  email: null,
  emailVerified: false,
  linkedProviders: [],
  twoFactorEnabled: false,
  hideLastSeen: false,
  createdAt: '2025-03-01T12:00:00.000Z',
};

/** Tokens named by `tag`, the access token living `lifeMs` from `now`. */
export function tokens(tag: string, now: number, lifeMs = 15 * 60_000): AuthTokens {
  return {
    accessToken: `access-${tag}`,
    accessExpiresAt: new Date(now + lifeMs).toISOString(),
    refreshToken: `refresh-${tag}-0123456789abcdef`,
    refreshExpiresAt: new Date(now + 60 * 86_400_000).toISOString(),
  };
}
