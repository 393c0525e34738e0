import type { AuthResult, DeviceInfo, TwoFactorChallenge } from '@kelo/shared';

import type { DevContext } from '../context.js';
import { TWO_FACTOR_CHALLENGE_TTL_SEC } from '../state/challenges.js';
import type { UserRecord } from '../state/users.js';
import { needsOnboarding, toMe } from '../state/users.js';

/** A new signed-in session for the user on this device. */
export function startSession(
  dev: DevContext,
  user: UserRecord,
  device: DeviceInfo,
  ip: string | null,
  isNewUser: boolean,
): AuthResult {
  const { tokens } = dev.state.sessions.create(user.id, device, ip);
  return { tokens, user: toMe(user), isNewUser, needsOnboarding: needsOnboarding(user) };
}

/** What a correct one-time code leads to: a session, or first the second factor. */
export function afterFirstFactor(
  dev: DevContext,
  user: UserRecord,
  device: DeviceInfo,
  ip: string | null,
  isNewUser: boolean,
): AuthResult | TwoFactorChallenge {
  if (user.twoFactor.secret === null) return startSession(dev, user, device, ip, isNewUser);
  const challenge = dev.state.challenges.open(user.id, device);
  return {
    twoFactorRequired: true,
    challengeId: challenge.id,
    expiresInSec: TWO_FACTOR_CHALLENGE_TTL_SEC,
  };
}
