import {
  authResultSchema,
  twoFactorBackupCodesSchema,
  twoFactorCodeBodySchema,
  twoFactorSetupResponseSchema,
  twoFactorStatusSchema,
  twoFactorVerifyBodySchema,
} from '@kelo/shared';

import type { DevContext } from '../context.js';
import { conflict, HttpError } from '../http/errors.js';
import type { Route } from '../http/router.js';
import { defineRoute } from '../http/router.js';
import { TWO_FACTOR_MAX_ATTEMPTS } from '../state/challenges.js';
import { acceptSecondFactor, generateBackupCodes } from '../state/twoFactor.js';
import type { UserRecord } from '../state/users.js';
import { generateTotpSecret, otpauthUrl } from '../totp.js';
import { startSession } from './signIn.js';

export const TOTP_ISSUER = 'kelo chat';

const wrongCode = (): HttpError =>
  new HttpError(400, 'two_factor_invalid', 'wrong authenticator or backup code');

/** Turns two-step verification on for the user with a new secret; gives the backup codes. */
export function enableTwoFactor(user: UserRecord, secret: string = generateTotpSecret()): string[] {
  const codes = generateBackupCodes();
  user.twoFactor = { secret, pendingSecret: null, backupCodes: codes.stored };
  return codes.shown;
}

/** The second sign-in step, and the account's own two-step settings. */
export function twoFactorRoutes(dev: DevContext): Route[] {
  const { state, clock } = dev;

  const requireEnabled = (user: UserRecord): void => {
    if (user.twoFactor.secret === null) throw conflict('two-step verification is off');
  };

  return [
    defineRoute({
      method: 'POST',
      path: '/v1/auth/2fa/verify',
      auth: false,
      body: twoFactorVerifyBodySchema,
      answer: authResultSchema,
      handle: ({ body, ip }) => {
        const challenge = state.challenges.find(body.challengeId);
        const user = challenge && state.users.get(challenge.userId);
        if (!challenge || !user) {
          throw new HttpError(401, 'unauthorized', 'the two-step check has expired; sign in again');
        }
        if (!acceptSecondFactor(user.twoFactor, body.code, clock.now())) {
          challenge.attempts += 1;
          if (challenge.attempts >= TWO_FACTOR_MAX_ATTEMPTS) {
            state.challenges.close(challenge.id);
            throw new HttpError(429, 'rate_limited', 'too many wrong codes; sign in again');
          }
          throw wrongCode();
        }
        state.challenges.close(challenge.id);
        return startSession(dev, user, body.device, ip, false);
      },
    }),

    defineRoute({
      method: 'GET',
      path: '/v1/me/2fa',
      auth: true,
      answer: twoFactorStatusSchema,
      handle: ({ auth }) => ({
        enabled: auth.user.twoFactor.secret !== null,
        backupCodesLeft: auth.user.twoFactor.backupCodes.length,
      }),
    }),

    defineRoute({
      method: 'POST',
      path: '/v1/me/2fa/setup',
      auth: true,
      answer: twoFactorSetupResponseSchema,
      handle: ({ auth }) => {
        const { user } = auth;
        if (user.twoFactor.secret !== null) throw conflict('two-step verification is already on');
        const secret = generateTotpSecret();
        user.twoFactor.pendingSecret = secret;
        return { secret, otpauthUrl: otpauthUrl(secret, user.phone, TOTP_ISSUER) };
      },
    }),

    defineRoute({
      method: 'POST',
      path: '/v1/me/2fa/enable',
      auth: true,
      body: twoFactorCodeBodySchema,
      answer: twoFactorBackupCodesSchema,
      handle: ({ auth, body }) => {
        const { user } = auth;
        const secret = user.twoFactor.pendingSecret;
        if (user.twoFactor.secret !== null) throw conflict('two-step verification is already on');
        if (secret === null) throw conflict('start the set-up first');
        // Only the authenticator proves the secret was taken over; there are no backup codes yet.
        const trial = { secret, pendingSecret: null, backupCodes: [] };
        if (!acceptSecondFactor(trial, body.code, clock.now(), false)) throw wrongCode();
        return { backupCodes: enableTwoFactor(user, secret) };
      },
    }),

    defineRoute({
      method: 'POST',
      path: '/v1/me/2fa/disable',
      auth: true,
      body: twoFactorCodeBodySchema,
      answer: 'empty',
      handle: ({ auth, body }) => {
        const { user } = auth;
        requireEnabled(user);
        if (!acceptSecondFactor(user.twoFactor, body.code, clock.now())) throw wrongCode();
        user.twoFactor = { secret: null, pendingSecret: null, backupCodes: [] };
      },
    }),

    defineRoute({
      method: 'POST',
      path: '/v1/me/2fa/backup-codes',
      auth: true,
      body: twoFactorCodeBodySchema,
      answer: twoFactorBackupCodesSchema,
      handle: ({ auth, body }) => {
        const { user } = auth;
        requireEnabled(user);
        if (!acceptSecondFactor(user.twoFactor, body.code, clock.now())) throw wrongCode();
        const codes = generateBackupCodes();
        user.twoFactor.backupCodes = codes.stored;
        return { backupCodes: codes.shown };
      },
    }),
  ];
}
