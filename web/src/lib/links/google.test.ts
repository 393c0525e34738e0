// @vitest-environment happy-dom
import { createHash } from 'node:crypto';
import { QueryClient } from '@tanstack/react-query';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { me } from '../../../../packages/shared/src/testing/fixtures';
import { useSession } from '../../stores/session';
import { keys } from '../cache';

interface Fake {
  oauthPlatform: 'web' | 'desktop';
  opened: string[];
  starts: unknown[];
  exchanges: unknown[];
  answer: unknown;
  signedIn: unknown[];
}

const fake = vi.hoisted((): Fake => ({
  oauthPlatform: 'web',
  opened: [],
  starts: [],
  exchanges: [],
  answer: undefined,
  signedIn: [],
}));

vi.mock('../../platform', () => ({
  platform: () => ({
    oauthPlatform: fake.oauthPlatform,
    os: 'linux',
    deviceName: () => Promise.resolve('test device'),
    openUrl: (url: string, options?: { replacePage?: boolean }) => {
      fake.opened.push(options?.replacePage ? `${url} in this tab` : url);
      return Promise.resolve();
    },
  }),
}));

const queryClient = new QueryClient();
vi.mock('../services', () => ({
  services: () => ({
    queryClient,
    completeSignIn: (result: unknown) => {
      fake.signedIn.push(result);
      return Promise.resolve();
    },
    api: {
      auth: {
        googleStart: (body: unknown) => {
          fake.starts.push(body);
          return Promise.resolve({ authUrl: 'https://accounts.example/consent' });
        },
        googleExchange: (body: unknown) => {
          fake.exchanges.push(body);
          return Promise.resolve(fake.answer);
        },
      },
    },
  }),
}));

const { challengeFor, createVerifier } = await import('./pkce');
const google = await import('./google');

const sha256url = (text: string) => createHash('sha256').update(text).digest('base64url');

beforeEach(() => {
  Object.assign(fake, { opened: [], starts: [], exchanges: [], signedIn: [] });
  sessionStorage.clear();
  google.forgetPendingVerifier();
  useSession.setState({ status: 'signedOut', me: null, twoFactorChallenge: null });
});

describe('PKCE', () => {
  it('makes 43-character verifiers whose challenge is their SHA-256 in base64url', async () => {
    const verifiers = [createVerifier(), createVerifier()];
    expect(verifiers[0]).not.toBe(verifiers[1]);
    for (const verifier of [...verifiers, 'ä-not-ascii ✓']) {
      if (verifier !== 'ä-not-ascii ✓') expect(verifier).toMatch(/^[A-Za-z0-9_-]{43}$/);
      expect(await challengeFor(verifier)).toBe(sha256url(verifier));
    }
  });
});

describe('isAuthCallback', () => {
  it.each([
    ['kelochat://auth?ticket=t', true],
    ['kelochat://auth/callback?ticket=t', true],
    ['kelochat:auth', false],
    ['kelochat:////auth?ticket=t', true],
    ['https://any.example/app/auth/callback?ticket=t', true],
    ['http://127.0.0.1:5173/auth/callback', true],
    ['kelochat://c/news_room', false],
    ['https://any.example/auth/callbacks', false],
    ['not a url /auth/callback', false],
  ])('%s → %s', (text, expected) => {
    expect(google.isAuthCallback(text)).toBe(expected);
  });
});

describe('the Google sign-in', () => {
  it.each([
    ['web', { webOrigin: `${location.origin}/` }],
    ['desktop', {}],
  ] as const)(
    'starts on the %s platform with the challenge of the kept verifier',
    async (kind, extra) => {
      fake.oauthPlatform = kind;
      await google.startGoogleSignIn('login');
      const verifier = sessionStorage.getItem(google.VERIFIER_KEY)!;
      expect(fake.starts).toEqual([
        { codeChallenge: sha256url(verifier), mode: 'login', platform: kind, ...extra },
      ]);
      expect(fake.opened).toEqual(['https://accounts.example/consent in this tab']);
    },
  );

  it('completes a login with the verifier and then forgets it', async () => {
    await google.startGoogleSignIn('login');
    const verifier = sessionStorage.getItem(google.VERIFIER_KEY);
    const auth = { tokens: {}, user: me, isNewUser: false, needsOnboarding: false };
    fake.answer = { kind: 'login', auth };
    await expect(google.completeGoogleSignIn('kelochat://auth?ticket=T1')).resolves.toBe('login');
    expect(fake.exchanges).toMatchObject([{ ticket: 'T1', codeVerifier: verifier }]);
    expect(fake.signedIn).toEqual([auth]);
    expect(sessionStorage.getItem(google.VERIFIER_KEY)).toBeNull();
    await expect(google.completeGoogleSignIn('kelochat://auth?ticket=T1')).rejects.toThrow(
      google.STALE_SIGN_IN,
    );
  });

  it('finds the verifier in session storage after a reload', async () => {
    sessionStorage.setItem(google.VERIFIER_KEY, 'v'.repeat(43));
    fake.answer = { kind: 'two_factor', challenge: { challengeId: 'ch-1' } };
    await expect(
      google.completeGoogleSignIn('https://x.example/auth/callback?ticket=T'),
    ).resolves.toBe('two_factor');
    expect(fake.exchanges).toMatchObject([{ codeVerifier: 'v'.repeat(43) }]);
    expect(useSession.getState().twoFactorChallenge).toBe('ch-1');
  });

  it('puts a linked profile into the cache and the session', async () => {
    // Linking is done from the settings of a signed-in session.
    useSession.setState({ status: 'ready', me: { ...me, displayName: 'Before' } });
    await google.startGoogleSignIn('link');
    fake.answer = { kind: 'linked', user: me };
    await expect(google.completeGoogleSignIn('kelochat://auth?ticket=T')).resolves.toBe('linked');
    expect(queryClient.getQueryData(keys.me)).toEqual(me);
    expect(useSession.getState().me).toEqual(me);
  });

  it.each([
    ['no verifier (the program was started again)', 'kelochat://auth?ticket=T', false],
    ['no ticket', 'kelochat://auth', true],
  ])('fails as stale with %s and clears the verifier', async (_, url, started) => {
    if (started) await google.startGoogleSignIn('login');
    await expect(google.completeGoogleSignIn(url)).rejects.toThrow(google.STALE_SIGN_IN);
    expect(fake.exchanges).toEqual([]);
    expect(sessionStorage.getItem(google.VERIFIER_KEY)).toBeNull();
  });
});
