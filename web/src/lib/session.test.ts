import { afterEach, describe, expect, it, vi } from 'vitest';
import { FakeLocks } from '../testing/fakeLocks';
import { deferred, FakeTransport, failure, json, type Answer } from '../testing/fakeTransport';
import { ME, tokens } from '../testing/fixtures';
import { MemoryStore } from '../testing/memoryStore';
import type { HttpRequest, HttpResponse } from '../platform';
import { createApi } from './api';
import { ApiClient } from './apiClient';
import { ApiError } from './apiError';
import { REFRESH_TOKEN_KEY, SessionManager } from './session';

const START = Date.parse('2025-03-01T12:00:00.000Z');

function setup(options: { locks?: FakeLocks } = {}) {
  const transport = new FakeTransport();
  const api = createApi(new ApiClient('http://api.test', transport.send, {}));
  const store = new MemoryStore();
  const clock = { now: START };
  const signedOut: string[] = [];
  const session = new SessionManager(api, store, (reason) => signedOut.push(reason), {
    now: () => clock.now,
    ...(options.locks ? { locks: options.locks.asLockManager() } : {}),
  });
  // The server rotates: each refresh answers the next generation of tokens.
  let issued = 0;
  const refreshWith = (answer?: (request: HttpRequest) => Answer) =>
    transport.on(
      'POST /v1/auth/refresh',
      answer ?? (() => json(200, tokens(`r${++issued}`, clock.now))),
    );
  return { transport, api, store, clock, signedOut, session, refreshWith };
}

const bearer = (request: HttpRequest) => request.headers.Authorization;
const postedToken = (request: HttpRequest) =>
  (JSON.parse(request.body ?? '{}') as { refreshToken?: string }).refreshToken;

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('access token life', () => {
  it.each([
    { left: 59_000, refreshes: true },
    { left: 61_000, refreshes: false },
  ])('a token with $left ms left: refresh $refreshes', async ({ left, refreshes }) => {
    const { session, transport, clock, refreshWith } = setup();
    refreshWith();
    await session.adopt(tokens('a', clock.now, left));
    const token = await session.getAccessToken();
    expect(transport.to('POST /v1/auth/refresh')).toHaveLength(refreshes ? 1 : 0);
    expect(token).toBe(refreshes ? 'access-r1' : 'access-a');
  });

  it('posts the stored refresh token and keeps the rotated one', async () => {
    const { session, transport, store, refreshWith } = setup();
    refreshWith();
    store.values.set(REFRESH_TOKEN_KEY, 'stored-refresh-token-000000');
    await expect(session.getAccessToken()).resolves.toBe('access-r1');
    const [refresh] = transport.to('POST /v1/auth/refresh');
    expect(refresh && postedToken(refresh)).toBe('stored-refresh-token-000000');
    expect(refresh && bearer(refresh)).toBeUndefined();
    expect(store.values.get(REFRESH_TOKEN_KEY)).toBe('refresh-r1-0123456789abcdef');
  });
});

describe('the repeat after 401 unauthorized', () => {
  it('three calls that meet 401 share one refresh and are each repeated once', async () => {
    const locks = new FakeLocks();
    const { session, transport, api, clock } = setup({ locks });
    await session.adopt(tokens('old', clock.now));
    const refreshAnswer = deferred<HttpResponse>();
    transport
      .on('POST /v1/auth/refresh', () => refreshAnswer.promise)
      .on('GET /v1/me', (request) =>
        bearer(request) === 'Bearer access-new' ? json(200, ME) : failure(401, 'unauthorized'),
      );

    const calls = [api.me.get(), api.me.get(), api.me.get()];
    await vi.waitFor(() => {
      expect(transport.to('GET /v1/me')).toHaveLength(3);
      expect(transport.to('POST /v1/auth/refresh')).toHaveLength(1);
    });
    refreshAnswer.resolve(json(200, tokens('new', clock.now)));

    await expect(Promise.all(calls)).resolves.toEqual([ME, ME, ME]);
    expect(transport.to('POST /v1/auth/refresh')).toHaveLength(1);
    expect(transport.to('GET /v1/me').map(bearer)).toEqual([
      ...Array<string>(3).fill('Bearer access-old'),
      ...Array<string>(3).fill('Bearer access-new'),
    ]);
    expect(locks.requested).toEqual([{ name: 'kelo.session.refresh', mode: 'exclusive' }]);
  });

  it('a repeat that meets 401 again fails with that 401', async () => {
    const { session, transport, api, clock, refreshWith } = setup();
    refreshWith();
    await session.adopt(tokens('old', clock.now));
    transport.on('GET /v1/me', () => failure(401, 'unauthorized', 'still no'));
    await expect(api.me.get()).rejects.toMatchObject({ status: 401, code: 'unauthorized' });
    expect(transport.to('GET /v1/me')).toHaveLength(2);
    expect(transport.to('POST /v1/auth/refresh')).toHaveLength(1);
  });

  it('the forced refresh drops the held token before it settles', async () => {
    const { session, transport, clock } = setup();
    await session.adopt(tokens('old', clock.now));
    const refreshAnswer = deferred<HttpResponse>();
    transport.on('POST /v1/auth/refresh', () => refreshAnswer.promise);
    const forced = session.refresh(true);
    const meanwhile = session.getAccessToken();
    refreshAnswer.resolve(json(200, tokens('new', clock.now)));
    await expect(meanwhile).resolves.toBe('access-new');
    await expect(forced).resolves.toBe('access-new');
  });
});

describe('no stored refresh token', () => {
  it.each([
    { name: 'absent', stored: undefined, hasSession: false },
    { name: 'empty', stored: '', hasSession: true },
  ])('$name: no call, nobody signed out', async ({ stored, hasSession }) => {
    const { session, transport, store, api, signedOut } = setup();
    if (stored !== undefined) store.values.set(REFRESH_TOKEN_KEY, stored);
    transport.on('GET /v1/me', () => json(200, ME));
    await expect(session.hasSession()).resolves.toBe(hasSession);
    await expect(session.getAccessToken()).resolves.toBeUndefined();
    await api.me.get();
    expect(transport.to('POST /v1/auth/refresh')).toHaveLength(0);
    expect(transport.to('GET /v1/me').map(bearer)).toEqual([undefined]);
    expect(signedOut).toEqual([]);
  });
});

describe('refresh outcomes', () => {
  it.each(['refresh_reused', 'unauthorized'])(
    'a refresh refused with 401 %s signs out and clears the store',
    async (code) => {
      const { session, store, signedOut, refreshWith } = setup();
      store.values.set(REFRESH_TOKEN_KEY, 'stored-refresh-token-000000');
      refreshWith(() => failure(401, code));
      await expect(session.refresh()).resolves.toBeUndefined();
      expect(store.values.has(REFRESH_TOKEN_KEY)).toBe(false);
      expect(signedOut).toEqual([code]);
    },
  );

  it.each([
    { name: 'a transport failure', answer: () => new Error('offline'), code: 'network' },
    { name: 'a server failure', answer: () => failure(503, 'internal'), code: 'internal' },
    { name: 'an answer that breaks its schema', answer: () => json(200, { no: 1 }), code: null },
  ])('$name reaches every waiting caller and keeps the session', async ({ answer, code }) => {
    const { session, store, signedOut, refreshWith } = setup();
    store.values.set(REFRESH_TOKEN_KEY, 'stored-refresh-token-000000');
    refreshWith(answer);
    const outcomes = await Promise.allSettled([session.getAccessToken(), session.refresh()]);
    for (const outcome of outcomes) {
      expect(outcome.status).toBe('rejected');
      const reason: unknown = outcome.status === 'rejected' ? outcome.reason : undefined;
      if (code) expect(reason).toMatchObject({ code });
      else expect(reason).not.toBeInstanceOf(ApiError);
    }
    expect(store.values.get(REFRESH_TOKEN_KEY)).toBe('stored-refresh-token-000000');
    expect(signedOut).toEqual([]);
  });

  it('a failing store write fails adopt while the access token stays held', async () => {
    const { session, store, clock, transport } = setup();
    store.failWrites = true;
    await expect(session.adopt(tokens('a', clock.now))).rejects.toThrow('store write failed');
    await expect(session.getAccessToken()).resolves.toBe('access-a');
    expect(transport.requests).toHaveLength(0);
  });
});

describe('refresh across pages', () => {
  it('reads the stored token inside the lock, after another page rotated it', async () => {
    const locks = new FakeLocks();
    const { session, store, transport, refreshWith } = setup({ locks });
    refreshWith();
    store.values.set(REFRESH_TOKEN_KEY, 'before-rotation-0000000000');
    const otherPage = deferred<undefined>();
    const otherPageHolds = locks.request('kelo.session.refresh', { mode: 'exclusive' }, () =>
      otherPage.promise.then(() => store.values.set(REFRESH_TOKEN_KEY, 'after-rotation-000000000')),
    );
    const ours = session.refresh();
    otherPage.resolve(undefined);
    await otherPageHolds;
    await expect(ours).resolves.toBe('access-r1');
    expect(transport.to('POST /v1/auth/refresh').map(postedToken)).toEqual([
      'after-rotation-000000000',
    ]);
  });

  it('takes the lock manager from navigator.locks', async () => {
    const locks = new FakeLocks();
    vi.stubGlobal('navigator', { locks: locks.asLockManager() });
    const { session, store } = setup();
    store.values.set(REFRESH_TOKEN_KEY, 'stored-refresh-token-000000');
    await session.refresh().catch(() => {});
    expect(locks.requested.map((r) => r.name)).toEqual(['kelo.session.refresh']);
  });
});

describe('a refresh that settles after the session changed', () => {
  /** A session with a stored token whose refresh has reached the server and waits for its answer. */
  async function refreshInFlight() {
    const t = setup();
    t.store.values.set(REFRESH_TOKEN_KEY, 'stored-refresh-token-000000');
    const refreshAnswer = deferred<HttpResponse>();
    t.transport.on('POST /v1/auth/refresh', () => refreshAnswer.promise);
    const pending = t.session.refresh();
    await vi.waitFor(() => expect(t.transport.to('POST /v1/auth/refresh')).toHaveLength(1));
    return { ...t, refreshAnswer, pending };
  }

  it('after clear: writes no refresh token back and keeps no access token', async () => {
    const { session, store, transport, clock, signedOut, refreshAnswer, pending } =
      await refreshInFlight();
    await session.clear();
    refreshAnswer.resolve(json(200, tokens('late', clock.now)));
    await expect(pending).resolves.toBeUndefined();
    expect(store.values.has(REFRESH_TOKEN_KEY)).toBe(false);
    await expect(session.getAccessToken()).resolves.toBeUndefined();
    expect(transport.to('POST /v1/auth/refresh')).toHaveLength(1);
    expect(signedOut).toEqual([]);
  });

  it('after a new sign-in: the new tokens stay', async () => {
    const { session, store, clock, refreshAnswer, pending } = await refreshInFlight();
    await session.adopt(tokens('signin', clock.now));
    refreshAnswer.resolve(json(200, tokens('late', clock.now)));
    await expect(pending).resolves.toBe('access-signin');
    expect(store.values.get(REFRESH_TOKEN_KEY)).toBe('refresh-signin-0123456789abcdef');
  });

  it('a late refusal does not sign out again', async () => {
    const { session, signedOut, refreshAnswer, pending } = await refreshInFlight();
    await session.clear();
    refreshAnswer.resolve(failure(401, 'refresh_reused'));
    await expect(pending).resolves.toBeUndefined();
    expect(signedOut).toEqual([]);
  });
});
