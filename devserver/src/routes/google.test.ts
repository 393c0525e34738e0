import { createHash } from 'node:crypto';
import { describe, expect, it } from 'vitest';

import { GOOGLE_TICKET_TTL_SEC } from '../state/google.js';
import { DEVICE, errorOf, useTestServer } from '../testing/harness.js';

const VERIFIER = 'v'.repeat(43);
const S256 = createHash('sha256').update(VERIFIER).digest('base64url');

describe('Google sign-in', () => {
  const t = useTestServer();

  async function start(body: Record<string, unknown>, token?: string): Promise<string> {
    const answer = await t.request('POST', '/v1/auth/oauth/google/start', {
      body: { codeChallenge: S256, mode: 'login', platform: 'desktop', ...body },
      ...(token === undefined ? {} : { token }),
    });
    expect(answer.status).toBe(200);
    return (answer.body as { authUrl: string }).authUrl;
  }

  /** Plays the browser on the consent page: the return address it is sent to. */
  async function consent(authUrl: string, identity: string): Promise<string> {
    const page = await fetch(authUrl);
    expect(page.headers.get('content-type')).toMatch(/^text\/html/);
    const flow = new URL(authUrl).searchParams.get('flow')!;
    expect(await page.text()).toContain(`value="${flow}"`);
    const approve = new URL('/oauth/google/approve', authUrl);
    approve.search = new URLSearchParams({ flow, identity }).toString();
    const answer = await fetch(approve, { redirect: 'manual' });
    expect(answer.status).toBe(302);
    return answer.headers.get('location')!;
  }

  const exchange = (ticket: string, codeVerifier = VERIFIER) =>
    t.request('POST', '/v1/auth/oauth/google/exchange', {
      body: { ticket, codeVerifier, device: DEVICE },
    });

  const ticketOf = (link: string) => new URL(link).searchParams.get('ticket')!;

  it('signs in a linked account through the desktop return link, once per ticket', async () => {
    await t.control('POST', 'users', {
      phone: '+79991234567',
      displayName: 'A',
      username: 'alice',
      google: 'a@g',
    });
    const link = await consent(await start({}), 'a@g');
    expect(link).toMatch(/^kelochat:\/\/auth\?ticket=[\w-]{43}$/);
    const answer = await exchange(ticketOf(link));
    expect(answer.body).toMatchObject({ kind: 'login', auth: { user: { username: 'alice' } } });
    expect(errorOf(await exchange(ticketOf(link)))).toMatchObject({ code: 'oauth_failed' });
  });

  it('sends a browser back to its own loopback page and refuses other origins', async () => {
    const link = await consent(
      await start({ platform: 'web', webOrigin: 'http://127.0.0.1:5173/app/' }),
      'x',
    );
    expect(link).toMatch(/^http:\/\/127\.0\.0\.1:5173\/app\/auth\/callback\?ticket=/);
    const refused = await t.request('POST', '/v1/auth/oauth/google/start', {
      body: {
        codeChallenge: S256,
        mode: 'login',
        platform: 'web',
        webOrigin: 'https://evil.example/',
      },
    });
    expect(errorOf(refused)).toMatchObject({ status: 400, code: 'validation_failed' });
  });

  it.each([
    ['a wrong verifier', 0, 'w'.repeat(43), 'oauth_failed'],
    ['an expired ticket', GOOGLE_TICKET_TTL_SEC * 1000, VERIFIER, 'oauth_failed'],
    ['an unlinked account', 0, VERIFIER, 'oauth_not_linked'],
  ])('refuses %s', async (_, waitMs, verifier, code) => {
    await t.control('POST', 'users', { phone: '+79991234567', google: 'a@g' });
    const identity = code === 'oauth_not_linked' ? 'b@g' : 'a@g';
    const link = await consent(await start({}), identity);
    t.clock.advance(waitMs);
    expect(errorOf(await exchange(ticketOf(link), verifier))).toMatchObject({ code });
  });

  it('asks for the second factor of an account with two-step verification', async () => {
    await t.control('POST', 'users', { phone: '+79991234567', google: 'a@g', twoFactor: true });
    const answer = await exchange(ticketOf(await consent(await start({}), 'a@g')));
    expect(answer.body).toMatchObject({
      kind: 'two_factor',
      challenge: { twoFactorRequired: true },
    });
  });

  it('links the account to the signed-in caller, who must be signed in', async () => {
    const auth = await t.signIn('+79991234568');
    const refused = await t.request('POST', '/v1/auth/oauth/google/start', {
      body: { codeChallenge: S256, mode: 'link', platform: 'desktop' },
    });
    expect(errorOf(refused)).toMatchObject({ status: 401 });
    const link = await consent(await start({ mode: 'link' }, auth.tokens.accessToken), 'c@g');
    expect((await exchange(ticketOf(link))).body).toMatchObject({
      kind: 'linked',
      user: { id: auth.user.id, linkedProviders: ['google'] },
    });
    t.clock.advance(60_000);
    const again = await exchange(ticketOf(await consent(await start({}), 'c@g')));
    expect(again.body).toMatchObject({ kind: 'login', auth: { user: { id: auth.user.id } } });
  });
});
