import {
  authResultSchema,
  meSchema,
  twoFactorBackupCodesSchema,
  twoFactorChallengeSchema,
  twoFactorSetupResponseSchema,
  twoFactorStatusSchema,
} from '@kelo/shared';
import { describe, expect, it } from 'vitest';

import { TWO_FACTOR_CHALLENGE_TTL_SEC, TWO_FACTOR_MAX_ATTEMPTS } from '../state/challenges.js';
import { DEVICE, errorOf, useTestServer } from '../testing/harness.js';
import { base32Decode, totp } from '../totp.js';

const PHONE = '+79991234567';

describe('two-step verification', () => {
  const t = useTestServer();

  const authenticatorCode = (secret: string, offsetMs = 0): string =>
    totp(base32Decode(secret), t.clock.now() + offsetMs);

  /** Signs in, then turns two-step verification on through the API as the settings do. */
  async function enableThroughApi() {
    const auth = await t.signIn(PHONE);
    const token = auth.tokens.accessToken;
    const setup = twoFactorSetupResponseSchema.parse(
      (await t.request('POST', '/v1/me/2fa/setup', { token })).body,
    );
    const enabled = await t.request('POST', '/v1/me/2fa/enable', {
      token,
      body: { code: authenticatorCode(setup.secret) },
    });
    expect(enabled.status).toBe(200);
    const { backupCodes } = twoFactorBackupCodesSchema.parse(enabled.body);
    // A later code request for the same phone would otherwise hit the resend interval.
    t.clock.advance(60_000);
    return { token, secret: setup.secret, otpauthUrl: setup.otpauthUrl, backupCodes };
  }

  async function challenge(): Promise<string> {
    const { requestId } = await t.requestCode(PHONE);
    const answer = await t.verifyCode(PHONE, requestId, t.codeFromLog(PHONE));
    expect(answer.status).toBe(200);
    return twoFactorChallengeSchema.parse(answer.body).challengeId;
  }

  const verify = (challengeId: string, code: string) =>
    t.request('POST', '/v1/auth/2fa/verify', { body: { challengeId, code, device: DEVICE } });

  it('is turned on through the API with a real authenticator secret', async () => {
    const { token, secret, otpauthUrl, backupCodes } = await enableThroughApi();
    expect(new URL(otpauthUrl).searchParams.get('secret')).toBe(secret);
    expect(backupCodes).toHaveLength(10);
    for (const code of backupCodes) expect(code).toMatch(/^[A-Z0-9]{4}-[A-Z0-9]{4}$/);

    const status = twoFactorStatusSchema.parse(
      (await t.request('GET', '/v1/me/2fa', { token })).body,
    );
    expect(status).toEqual({ enabled: true, backupCodesLeft: 10 });
    expect(
      meSchema.parse((await t.request('GET', '/v1/me', { token })).body).twoFactorEnabled,
    ).toBe(true);
  });

  it.each([
    ['without a set-up first', false, () => '123456', 409, 'conflict'],
    ['with a wrong code', true, () => '000000', 400, 'two_factor_invalid'],
  ])('refuses to turn on %s', async (_case, withSetup, code, status, errorCode) => {
    const { tokens } = await t.signIn(PHONE);
    if (withSetup) await t.request('POST', '/v1/me/2fa/setup', { token: tokens.accessToken });
    const answer = await t.request('POST', '/v1/me/2fa/enable', {
      token: tokens.accessToken,
      body: { code: code() },
    });
    expect(errorOf(answer)).toMatchObject({ status, code: errorCode });
  });

  it('asks for the second factor after the one-time code, and takes the authenticator code', async () => {
    const { secret } = await enableThroughApi();
    const challengeId = await challenge();

    const answer = await verify(challengeId, authenticatorCode(secret));
    expect(answer.status).toBe(200);
    const auth = authResultSchema.parse(answer.body);
    expect(auth).toMatchObject({
      isNewUser: false,
      needsOnboarding: true,
      user: { twoFactorEnabled: true },
    });
    expect((await t.request('GET', '/v1/me', { token: auth.tokens.accessToken })).status).toBe(200);
    // The challenge is spent.
    expect(errorOf(await verify(challengeId, authenticatorCode(secret))).status).toBe(401);
  });

  it.each([
    ['the previous step', -30_000, 200],
    ['two steps ago', -60_000, 400],
  ])('takes an authenticator code of %s: %i', async (_case, offsetMs, status) => {
    const { secret } = await enableThroughApi();
    const answer = await verify(await challenge(), authenticatorCode(secret, offsetMs));
    expect(answer.status).toBe(status);
  });

  it.each([
    ['as shown', (code: string) => code],
    ['without its hyphen', (code: string) => code.replace('-', '')],
    ['in lower case', (code: string) => code.toLowerCase()],
  ])('takes a backup code %s, once only', async (_case, typed) => {
    const { token, backupCodes } = await enableThroughApi();
    const backup = backupCodes[3] ?? '';

    expect((await verify(await challenge(), typed(backup))).status).toBe(200);
    t.clock.advance(60_000);
    expect(errorOf(await verify(await challenge(), typed(backup)))).toMatchObject({
      status: 400,
      code: 'two_factor_invalid',
    });
    const status = twoFactorStatusSchema.parse(
      (await t.request('GET', '/v1/me/2fa', { token })).body,
    );
    expect(status.backupCodesLeft).toBe(9);
  });

  it('drops the challenge after too many wrong codes', async () => {
    const { secret } = await enableThroughApi();
    const challengeId = await challenge();
    const wrong = authenticatorCode(secret) === '000000' ? '111111' : '000000';
    const codes: string[] = [];
    for (let attempt = 0; attempt < TWO_FACTOR_MAX_ATTEMPTS; attempt += 1) {
      codes.push(errorOf(await verify(challengeId, wrong)).code);
    }
    expect(codes).toEqual([
      ...Array<string>(TWO_FACTOR_MAX_ATTEMPTS - 1).fill('two_factor_invalid'),
      'rate_limited',
    ]);
    expect(errorOf(await verify(challengeId, authenticatorCode(secret)))).toMatchObject({
      status: 401,
      code: 'unauthorized',
    });
  });

  it('lets a challenge expire', async () => {
    const { secret } = await enableThroughApi();
    const challengeId = await challenge();
    t.clock.advance(TWO_FACTOR_CHALLENGE_TTL_SEC * 1000);
    expect(errorOf(await verify(challengeId, authenticatorCode(secret)))).toMatchObject({
      status: 401,
      code: 'unauthorized',
    });
  });

  it('turns off with a backup code, after which sign-in needs no second factor', async () => {
    const { token, backupCodes } = await enableThroughApi();
    expect(
      errorOf(await t.request('POST', '/v1/me/2fa/disable', { token, body: { code: 'ZZZZ-ZZZZ' } }))
        .code,
    ).toBe('two_factor_invalid');
    expect(
      (await t.request('POST', '/v1/me/2fa/disable', { token, body: { code: backupCodes[0] } }))
        .status,
    ).toBe(204);

    const { requestId } = await t.requestCode(PHONE);
    const answer = await t.verifyCode(PHONE, requestId, t.codeFromLog(PHONE));
    expect(authResultSchema.safeParse(answer.body).success).toBe(true);
  });

  it('replaces the backup codes on request; the old ones stop working', async () => {
    const { token, secret, backupCodes } = await enableThroughApi();
    const renewed = await t.request('POST', '/v1/me/2fa/backup-codes', {
      token,
      body: { code: authenticatorCode(secret) },
    });
    const fresh = twoFactorBackupCodesSchema.parse(renewed.body).backupCodes;
    expect(fresh).toHaveLength(10);

    expect(errorOf(await verify(await challenge(), backupCodes[0] ?? '')).code).toBe(
      'two_factor_invalid',
    );
    t.clock.advance(60_000);
    expect((await verify(await challenge(), fresh[0] ?? '')).status).toBe(200);
  });

  it('works the same for an account the control API set up with two-step verification', async () => {
    const created = await t.control('POST', 'users', {
      phone: PHONE,
      displayName: 'Ann',
      username: 'ann_test',
      twoFactor: true,
    });
    const { secret } = (created.body as { twoFactor: { secret: string } }).twoFactor;
    const answer = await verify(await challenge(), authenticatorCode(secret));
    expect(authResultSchema.parse(answer.body)).toMatchObject({
      needsOnboarding: false,
      user: { username: 'ann_test' },
    });
  });
});
