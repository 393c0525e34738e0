import {
  authResultSchema,
  meSchema,
  OTP_MAX_ATTEMPTS,
  OTP_RESEND_INTERVAL_SEC,
  OTP_TTL_SEC,
  otpRequestResponseSchema,
} from '@kelo/shared';
import { describe, expect, it } from 'vitest';

import { DEVICE, errorOf, useTestServer } from '../testing/harness.js';

const PHONE = '+79991234567';

describe('phone sign-in with a one-time code', () => {
  const t = useTestServer();

  it('signs a new user in with the code from the console log, then serves their profile', async () => {
    const channels = await t.request('GET', '/v1/auth/otp/channels');
    expect(channels.body).toEqual({ telegram: true, sms: true });

    const { requestId, channel, codeLength, resendAfterSec } = await t.requestCode(PHONE);
    expect({ channel, codeLength, resendAfterSec }).toEqual({
      channel: 'console',
      codeLength: 6,
      resendAfterSec: OTP_RESEND_INTERVAL_SEC,
    });
    const code = t.codeFromLog(PHONE);

    const verified = await t.verifyCode(PHONE, requestId, code);
    expect(verified.status).toBe(200);
    const auth = authResultSchema.parse(verified.body);
    expect(auth).toMatchObject({
      isNewUser: true,
      needsOnboarding: true,
      user: { phone: PHONE, username: null },
    });
    expect(auth.tokens.accessToken).not.toBe(auth.tokens.refreshToken);

    const me = await t.request('GET', '/v1/me', { token: auth.tokens.accessToken });
    expect(meSchema.parse(me.body)).toEqual(auth.user);
    // Tokens are secrets: never in the log, even beside the code.
    expect(t.logLines.join('\n')).not.toContain(auth.tokens.accessToken);
  });

  it('knows the account on the next sign-in', async () => {
    const first = await t.signIn(PHONE);
    t.clock.advance(OTP_RESEND_INTERVAL_SEC * 1000);
    const second = await t.signIn(PHONE);
    expect(second.isNewUser).toBe(false);
    expect(second.user.id).toBe(first.user.id);
  });

  it.each(['auto', 'telegram', 'sms'])(
    'delivers to the console whatever channel %s is asked for',
    async (asked) => {
      const answer = await t.request('POST', '/v1/auth/otp/request', {
        body: { phone: PHONE, deviceId: DEVICE.deviceId, channel: asked },
      });
      expect(otpRequestResponseSchema.parse(answer.body).channel).toBe('console');
      expect(t.logLines.some((line) => line.includes(`asked for ${asked}`))).toBe(true);
    },
  );

  it.each([
    ['a number without "+"', { phone: '89991234567', deviceId: DEVICE.deviceId }, 'phone'],
    ['a short device id', { phone: PHONE, deviceId: 'abc' }, 'deviceId'],
    [
      'an unknown channel',
      { phone: PHONE, deviceId: DEVICE.deviceId, channel: 'pigeon' },
      'channel',
    ],
  ])(
    'refuses a request with %s as validation_failed naming the field',
    async (_case, body, field) => {
      const answer = await t.request('POST', '/v1/auth/otp/request', { body });
      const error = errorOf(answer);
      expect(error).toMatchObject({ status: 400, code: 'validation_failed' });
      expect(error.details).toMatchObject({ issues: [{ path: [field] }] });
    },
  );

  it('reads the phone in its E.164 form, so the code matches the number however it was typed', async () => {
    const { requestId } = await t.requestCode('+7 999 123-45-67');
    const answer = await t.verifyCode(PHONE, requestId, t.codeFromLog(PHONE));
    expect(answer.status).toBe(200);
  });

  describe('code life', () => {
    it.each([
      ['just before expiry', OTP_TTL_SEC * 1000 - 1, 200],
      ['at expiry', OTP_TTL_SEC * 1000, 400],
    ])('a code used %s answers %i', async (_case, waitMs, status) => {
      const { requestId } = await t.requestCode(PHONE);
      t.clock.advance(waitMs);
      const answer = await t.verifyCode(PHONE, requestId, t.codeFromLog(PHONE));
      expect(answer.status).toBe(status);
      if (status !== 200) expect(errorOf(answer).code).toBe('otp_expired');
    });

    it('counts down the attempts left, then refuses even the right code', async () => {
      const { requestId } = await t.requestCode(PHONE);
      const code = t.codeFromLog(PHONE);
      const wrong = code === '000000' ? '111111' : '000000';
      const remaining: unknown[] = [];
      for (let attempt = 0; attempt < OTP_MAX_ATTEMPTS; attempt += 1) {
        const error = errorOf(await t.verifyCode(PHONE, requestId, wrong));
        expect(error.code).toBe('otp_invalid');
        remaining.push((error.details as { remainingAttempts?: unknown }).remainingAttempts);
      }
      expect(remaining).toEqual([4, 3, 2, 1, 0]);
      expect(errorOf(await t.verifyCode(PHONE, requestId, code))).toMatchObject({
        status: 429,
        code: 'otp_attempts_exceeded',
      });
    });

    it('is used up by a successful sign-in', async () => {
      const { requestId } = await t.requestCode(PHONE);
      const code = t.codeFromLog(PHONE);
      expect((await t.verifyCode(PHONE, requestId, code)).status).toBe(200);
      expect(errorOf(await t.verifyCode(PHONE, requestId, code)).code).toBe('otp_expired');
    });

    it('belongs to its phone', async () => {
      const { requestId } = await t.requestCode(PHONE);
      const answer = await t.verifyCode('+79161234567', requestId, t.codeFromLog(PHONE));
      expect(errorOf(answer).code).toBe('otp_expired');
    });
  });

  describe('resend interval', () => {
    const resend = (requestId: string) =>
      t.request('POST', '/v1/auth/otp/resend', {
        body: { requestId, phone: PHONE, deviceId: DEVICE.deviceId, channel: 'auto' },
      });

    it.each([
      [0, OTP_RESEND_INTERVAL_SEC],
      [1_000, OTP_RESEND_INTERVAL_SEC - 1],
      [59_500, 1],
    ])('after %i ms a resend is too early, retry after %i s', async (waitMs, retryAfterSec) => {
      const { requestId } = await t.requestCode(PHONE);
      t.clock.advance(waitMs);
      const answer = await resend(requestId);
      expect(errorOf(answer)).toEqual({ status: 429, code: 'otp_resend_too_early', retryAfterSec });
      expect(answer.headers.get('retry-after')).toBe(String(retryAfterSec));
    });

    it('also holds back a new request for the same phone, not for another', async () => {
      await t.requestCode(PHONE);
      const again = await t.request('POST', '/v1/auth/otp/request', {
        body: { phone: PHONE, deviceId: DEVICE.deviceId },
      });
      expect(errorOf(again).code).toBe('otp_resend_too_early');
      await t.requestCode('+79161234567');
    });

    it('sends a fresh code once the interval is over, and the old code stops working', async () => {
      const { requestId } = await t.requestCode(PHONE);
      const oldCode = t.codeFromLog(PHONE);
      t.clock.advance(OTP_RESEND_INTERVAL_SEC * 1000);
      const answer = await resend(requestId);
      expect(otpRequestResponseSchema.parse(answer.body).requestId).toBe(requestId);
      const newCode = t.codeFromLog(PHONE);
      const codeControl = await t.control('GET', `otp?phone=${encodeURIComponent(PHONE)}`);
      expect(codeControl.body).toMatchObject({ code: newCode, requestId });

      if (newCode !== oldCode)
        expect(errorOf(await t.verifyCode(PHONE, requestId, oldCode)).code).toBe('otp_invalid');
      expect((await t.verifyCode(PHONE, requestId, newCode)).status).toBe(200);
    });

    it('gives the resent code a new life and new attempts', async () => {
      const { requestId } = await t.requestCode(PHONE);
      const wrong = t.codeFromLog(PHONE) === '999999' ? '000000' : '999999';
      for (let attempt = 0; attempt < OTP_MAX_ATTEMPTS; attempt += 1) {
        await t.verifyCode(PHONE, requestId, wrong);
      }
      t.clock.advance(OTP_TTL_SEC * 1000);
      expect((await resend(requestId)).status).toBe(200);
      t.clock.advance(OTP_TTL_SEC * 1000 - 1);
      expect((await t.verifyCode(PHONE, requestId, t.codeFromLog(PHONE))).status).toBe(200);
    });

    it('a newer request replaces the older one', async () => {
      const first = await t.requestCode(PHONE);
      const firstCode = t.codeFromLog(PHONE);
      t.clock.advance(OTP_RESEND_INTERVAL_SEC * 1000);
      await t.requestCode(PHONE);
      expect(errorOf(await t.verifyCode(PHONE, first.requestId, firstCode)).code).toBe(
        'otp_expired',
      );
    });
  });

  it('refuses new accounts while registration is closed, and still lets existing ones in', async () => {
    await t.signIn(PHONE);
    const config = (await t.request('GET', '/v1/app/config')).body as Record<string, unknown>;
    expect(
      (await t.control('PUT', 'app-config', { ...config, registrationOpen: false })).status,
    ).toBe(200);

    const stranger = await t.request('POST', '/v1/auth/otp/request', {
      body: { phone: '+79161234567', deviceId: DEVICE.deviceId },
    });
    expect(errorOf(stranger)).toMatchObject({ status: 403, code: 'registration_closed' });
    t.clock.advance(OTP_RESEND_INTERVAL_SEC * 1000);
    expect((await t.signIn(PHONE)).isNewUser).toBe(false);
  });
});
