import { createHash } from 'node:crypto';

import { meSchema, sessionsResponseSchema } from '@kelo/shared';
import { describe, expect, it } from 'vitest';

import { DEVICE, errorOf, useTestServer } from '../testing/harness.js';

const PHONE = '+79991234567';

describe('account settings', () => {
  const t = useTestServer();
  const me = async (token: string) =>
    meSchema.parse((await t.request('GET', '/v1/me', { token })).body);

  it('keeps a recovery address unconfirmed and refuses what is not one', async () => {
    const { token } = await t.account(PHONE, 'anna_k');
    const sent = await t.request('POST', '/v1/me/email', { token, body: { email: 'a@b.ru' } });
    expect(sent).toMatchObject({ status: 200, body: { sent: true } });
    expect(await me(token)).toMatchObject({ email: 'a@b.ru', emailVerified: false });

    const bad = await t.request('POST', '/v1/me/email', { token, body: { email: 'a@b' } });
    expect(errorOf(bad)).toMatchObject({ status: 400, code: 'validation_failed' });
    expect((await me(token)).email).toBe('a@b.ru');
  });

  it('seeds the address and other devices through the control API', async () => {
    const created = await t.control('POST', 'users', {
      phone: PHONE,
      displayName: 'Anna',
      username: 'anna_k',
      session: true,
      email: 'anna@example.com',
      emailVerified: true,
      otherSessions: [
        { deviceName: 'Pixel', os: 'android', appVersion: '0.3.0', ip: '10.0.0.2', city: 'Казань' },
      ],
    });
    const token = (created.body as { session: { tokens: { accessToken: string } } }).session.tokens
      .accessToken;
    expect(await me(token)).toMatchObject({ email: 'anna@example.com', emailVerified: true });
    const list = sessionsResponseSchema.parse(
      (await t.request('GET', '/v1/auth/sessions', { token })).body,
    );
    expect(list.sessions.find((session) => !session.current)).toMatchObject({
      deviceName: 'Pixel',
      os: 'android',
      ip: '10.0.0.2',
      city: 'Казань',
    });
  });

  /** A Google sign-in with the account `identity` from start to exchange: the exchange's answer. */
  async function googleSignIn(identity: string) {
    const verifier = 'v'.repeat(43);
    const codeChallenge = createHash('sha256').update(verifier).digest('base64url');
    const started = await t.request('POST', '/v1/auth/oauth/google/start', {
      body: { codeChallenge, mode: 'login', platform: 'desktop' },
    });
    const authUrl = new URL((started.body as { authUrl: string }).authUrl);
    const approve = new URL('/oauth/google/approve', authUrl);
    approve.search = new URLSearchParams({
      flow: authUrl.searchParams.get('flow') ?? '',
      identity,
    }).toString();
    const back = (await fetch(approve, { redirect: 'manual' })).headers.get('location') ?? '';
    return t.request('POST', '/v1/auth/oauth/google/exchange', {
      body: {
        ticket: new URL(back).searchParams.get('ticket'),
        codeVerifier: verifier,
        device: DEVICE,
      },
    });
  }

  it.each([
    ['unlinking it', 'DELETE', '/v1/me/identities/google', undefined],
    ['deleting the account', 'DELETE', '/v1/me', { confirm: 'DELETE' }],
  ] as const)('after %s, the Google account signs in to nobody', async (_, method, path, body) => {
    const created = await t.control('POST', 'users', {
      phone: PHONE,
      displayName: 'Anna',
      username: 'anna_k',
      session: true,
      google: 'anna@g',
    });
    const token = (created.body as { session: { tokens: { accessToken: string } } }).session.tokens
      .accessToken;
    expect((await googleSignIn('anna@g')).body).toMatchObject({ kind: 'login' });

    const answer = await t.request(method, path, { token, ...(body ? { body } : {}) });
    expect(answer.status).toBe(204);
    if (body === undefined) expect((await me(token)).linkedProviders).toEqual([]);
    expect(errorOf(await googleSignIn('anna@g'))).toMatchObject({
      status: 404,
      code: 'oauth_not_linked',
    });
  });

  it('deletes the account only with the confirmation, ending every session', async () => {
    const first = await t.account(PHONE, 'anna_k');
    const second = (await t.signIn(PHONE)).tokens.accessToken;

    const unconfirmed = await t.request('DELETE', '/v1/me', { token: first.token, body: {} });
    expect(errorOf(unconfirmed)).toMatchObject({ status: 400, code: 'validation_failed' });
    expect((await me(second)).username).toBe('anna_k');

    const deleted = await t.request('DELETE', '/v1/me', {
      token: first.token,
      body: { confirm: 'DELETE' },
    });
    expect(deleted.status).toBe(204);
    for (const token of [first.token, second]) {
      expect(errorOf(await t.request('GET', '/v1/me', { token }))).toMatchObject({ status: 401 });
    }
    // The number and the name are free again: the next sign-in makes a new account.
    t.clock.advance(60_000);
    const again = await t.signIn(PHONE);
    expect(again).toMatchObject({ isNewUser: true });
    expect(again.user.id).not.toBe(first.id);
  });
});
