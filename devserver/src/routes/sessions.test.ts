import {
  ACCESS_TOKEN_TTL_SEC,
  authTokensSchema,
  REFRESH_TOKEN_TTL_SEC,
  sessionsResponseSchema,
} from '@kelo/shared';
import { describe, expect, it } from 'vitest';

import { DEVICE, errorOf, useTestServer } from '../testing/harness.js';

const PHONE = '+79991234567';

describe('sessions and tokens', () => {
  const t = useTestServer();

  const refresh = (refreshToken: string) =>
    t.request('POST', '/v1/auth/refresh', { body: { refreshToken } });
  const me = (token: string) => t.request('GET', '/v1/me', { token });

  it('rotates the refresh token: each refresh gives a new pair and spends the old token', async () => {
    const { tokens } = await t.signIn(PHONE);
    const first = await refresh(tokens.refreshToken);
    expect(first.status).toBe(200);
    const rotated = authTokensSchema.parse(first.body);
    expect(rotated.refreshToken).not.toBe(tokens.refreshToken);
    expect(rotated.accessToken).not.toBe(tokens.accessToken);
    expect((await me(rotated.accessToken)).status).toBe(200);

    const second = authTokensSchema.parse((await refresh(rotated.refreshToken)).body);
    expect((await me(second.accessToken)).status).toBe(200);
  });

  it('ends the whole session when a spent refresh token comes back', async () => {
    const { tokens } = await t.signIn(PHONE);
    const rotated = authTokensSchema.parse((await refresh(tokens.refreshToken)).body);

    expect(errorOf(await refresh(tokens.refreshToken))).toMatchObject({
      status: 401,
      code: 'refresh_reused',
    });
    // Whoever holds the newer pair is signed out too.
    expect(errorOf(await refresh(rotated.refreshToken))).toMatchObject({
      status: 401,
      code: 'session_revoked',
    });
    expect(errorOf(await me(rotated.accessToken))).toMatchObject({
      status: 401,
      code: 'unauthorized',
    });
  });

  it.each([
    ['an unknown refresh token', () => 'x'.repeat(43), 0],
    [
      'an expired refresh token',
      async () => (await t.signIn(PHONE)).tokens.refreshToken,
      REFRESH_TOKEN_TTL_SEC * 1000,
    ],
  ])('refuses %s as unauthorized', async (_case, token, waitMs) => {
    const refreshToken = await token();
    t.clock.advance(waitMs);
    expect(errorOf(await refresh(refreshToken))).toMatchObject({
      status: 401,
      code: 'unauthorized',
    });
  });

  it.each([
    ['no Authorization header', undefined],
    ['an unknown token', { Authorization: 'Bearer not-a-token-of-this-server' }],
    ['another scheme', { Authorization: 'Basic dXNlcjpwYXNz' }],
  ])('answers 401 unauthorized to %s', async (_case, headers) => {
    const answer = await t.request('GET', '/v1/me', headers ? { headers } : {});
    expect(errorOf(answer)).toMatchObject({ status: 401, code: 'unauthorized' });
  });

  it('lets the access token expire after its life; a refresh gets a new one', async () => {
    const { tokens } = await t.signIn(PHONE);
    expect(Date.parse(tokens.accessExpiresAt) - t.clock.now()).toBe(ACCESS_TOKEN_TTL_SEC * 1000);
    t.clock.advance(ACCESS_TOKEN_TTL_SEC * 1000 - 1);
    expect((await me(tokens.accessToken)).status).toBe(200);
    t.clock.advance(1);
    expect(errorOf(await me(tokens.accessToken)).code).toBe('unauthorized');
    const renewed = authTokensSchema.parse((await refresh(tokens.refreshToken)).body);
    expect((await me(renewed.accessToken)).status).toBe(200);
  });

  describe('devices', () => {
    async function twoDevices() {
      const laptop = await t.signIn(PHONE);
      t.clock.advance(60_000);
      const phone = await t.signIn(PHONE, {
        ...DEVICE,
        deviceId: 'test-device-0002',
        deviceName: 'Phone',
      });
      return { laptop: laptop.tokens, phone: phone.tokens };
    }

    const list = async (token: string) =>
      sessionsResponseSchema.parse((await t.request('GET', '/v1/auth/sessions', { token })).body)
        .sessions;

    it('lists the signed-in devices, the asking one first and marked current', async () => {
      const { phone } = await twoDevices();
      const sessions = await list(phone.accessToken);
      expect(sessions.map((s) => [s.deviceName, s.current])).toEqual([
        ['Phone', true],
        ['Test laptop', false],
      ]);
      expect(sessions[0]?.ip).toBe('127.0.0.1');
    });

    it('ends another device: its tokens are refused from then on', async () => {
      const { laptop, phone } = await twoDevices();
      const laptopSession = (await list(laptop.accessToken)).find((s) => s.current);
      const revoked = await t.request('DELETE', `/v1/auth/sessions/${laptopSession?.id}`, {
        token: phone.accessToken,
      });
      expect(revoked.status).toBe(204);
      expect(errorOf(await me(laptop.accessToken)).code).toBe('unauthorized');
      expect(errorOf(await refresh(laptop.refreshToken)).code).toBe('session_revoked');
      expect(await list(phone.accessToken)).toHaveLength(1);
    });

    it.each([
      ['an unknown id', () => '0190d4c2-0000-7000-8000-000000000000'],
      ['not an id at all', () => 'current'],
    ])('answers 404 for ending a session by %s', async (_case, id) => {
      const { phone } = await twoDevices();
      const answer = await t.request('DELETE', `/v1/auth/sessions/${id()}`, {
        token: phone.accessToken,
      });
      expect(errorOf(answer)).toMatchObject({ status: 404, code: 'not_found' });
    });

    it('does not let one user end another user’s session', async () => {
      const { laptop } = await twoDevices();
      const laptopSession = (await list(laptop.accessToken)).find((s) => s.current);
      const stranger = await t.signIn('+79161234567');
      const answer = await t.request('DELETE', `/v1/auth/sessions/${laptopSession?.id}`, {
        token: stranger.tokens.accessToken,
      });
      expect(answer.status).toBe(404);
      expect((await me(laptop.accessToken)).status).toBe(200);
    });

    it('ends every other device at once, keeping the asking one', async () => {
      const { laptop, phone } = await twoDevices();
      expect(
        (await t.request('POST', '/v1/auth/sessions/revoke-others', { token: phone.accessToken }))
          .status,
      ).toBe(204);
      expect(errorOf(await me(laptop.accessToken)).code).toBe('unauthorized');
      expect((await me(phone.accessToken)).status).toBe(200);
    });

    it('signs out: the session’s tokens stop working, the other device stays', async () => {
      const { laptop, phone } = await twoDevices();
      expect(
        (await t.request('POST', '/v1/auth/logout', { token: laptop.accessToken })).status,
      ).toBe(204);
      expect(errorOf(await me(laptop.accessToken)).code).toBe('unauthorized');
      expect(errorOf(await refresh(laptop.refreshToken)).status).toBe(401);
      expect((await me(phone.accessToken)).status).toBe(200);
    });
  });
});
