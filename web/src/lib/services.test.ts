// The client core in Node against a real devserver: the outcomes of starting a stored session,
// what a sign-out leaves behind, and what happens when the connection comes online.
import 'fake-indexeddb/auto';
import type { Message } from '@kelo/shared';
import { IDBFactory } from 'fake-indexeddb';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createDevServer, type DevServer } from '../../../devserver/src/server';
import { ControlClient, type ControlAccount } from '../../../devserver/src/testing/controlClient';
import { useSession, useSettings, useUi } from '../stores';
import { MemoryStorage } from '../testing/memoryStorage';
import { NodePlatform } from '../testing/nodePlatform';
import { keys, type History } from './cache';
import { LocalDb } from './db';
import { DEVICE_ID_KEY } from './deviceId';
import { useOutbox } from './outbox';
import { useRealtime } from './realtime';
import { applyApiUrlChange } from './serverAddress';
import { REFRESH_TOKEN_KEY } from './session';
import { createQueryClient } from './queryClient';
import { createServices, type Services } from './services';

let devServer: DevServer;
let platform: NodePlatform;
let services: Services;
let storage: MemoryStorage;

/** The in-process server's control API, for arranging what a test needs. */
let server: ControlClient;

/** The page holds a stored refresh token and nothing else, as after a reload. */
async function storedSession(who: ControlAccount): Promise<void> {
  await platform.secureStore.set(REFRESH_TOKEN_KEY, who.tokens.refreshToken);
}

const servedPaths = async () =>
  (
    (await server.control('GET', 'log')) as { requests: { method: string; path: string }[] }
  ).requests.map((entry) => `${entry.method} ${entry.path}`);

async function waitFor(check: () => boolean | Promise<boolean>, what: string): Promise<void> {
  for (let i = 0; i < 200; i += 1) {
    if (await check()) return;
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
  throw new Error(`timed out waiting for ${what}`);
}

beforeEach(async () => {
  devServer = await createDevServer({ port: 0, control: true, log: () => {} });
  server = new ControlClient(devServer.url);
  storage = new MemoryStorage();
  vi.stubGlobal('localStorage', storage);
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  useSession.setState({ status: 'booting', me: null, signedOutReason: null });
  useUi.getState().reset();
  useOutbox.getState().load([]);
  platform = new NodePlatform();
  services = createServices(
    platform,
    createQueryClient(),
    new LocalDb({ factory: new IDBFactory() }),
    { apiUrl: devServer.url, wsUrl: devServer.wsUrl, hasFocus: () => true },
  );
});

afterEach(async () => {
  await services.signOutLocally();
  const bugs = devServer.bugs.list();
  await devServer.close();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  expect(bugs).toEqual([]);
});

describe('bootstrap', () => {
  it('signs out without any request when no refresh token is stored', async () => {
    await services.bootstrap();
    expect(useSession.getState()).toMatchObject({ status: 'signedOut', signedOutReason: null });
    expect(platform.requests).toEqual([]);
    expect(services.realtime.current()).toBe('idle');
  });

  it('starts a stored session: one refresh, the profile, the keys and the connection', async () => {
    const anna = await server.createAccount('+79991110001', 'anna_k');
    await storedSession(anna);
    await services.bootstrap();
    expect(useSession.getState()).toMatchObject({ status: 'ready', me: { id: anna.userId } });
    expect(platform.sent().slice(0, 3)).toEqual([
      'POST /v1/auth/refresh',
      'GET /v1/me',
      'PUT /v1/keys/device',
    ]);
    await waitFor(() => services.realtime.current() === 'online', 'the connection');
    expect(platform.dnsModes).toEqual([useSettings.getState().dns]);
  });

  it('stays booting when the server is unreachable, and a retry runs every step again', async () => {
    const anna = await server.createAccount('+79991110001', 'anna_k');
    await storedSession(anna);
    platform.intercept = () => new Error('connection refused');
    await expect(services.bootstrap()).rejects.toMatchObject({ code: 'network' });
    expect(useSession.getState().status).toBe('booting');
    expect(await platform.secureStore.get(REFRESH_TOKEN_KEY)).toBe(anna.tokens.refreshToken);

    platform.intercept = undefined;
    await services.bootstrap();
    expect(useSession.getState().status).toBe('ready');
    expect(platform.dnsModes).toHaveLength(2);
  });

  it.each([
    { case: 'the profile answers 500', path: '/v1/me', status: 500, code: 'internal' },
    { case: 'the profile answers rate_limited', path: '/v1/me', status: 429, code: 'rate_limited' },
    { case: 'the refresh answers 503', path: '/v1/auth/refresh', status: 503, code: 'internal' },
  ])(
    'keeps the offline splash and every local datum when $case',
    async ({ path, status, code }) => {
      const anna = await server.createAccount('+79991110001', 'anna_k');
      await storedSession(anna);
      await server.control('POST', 'failures', {
        path,
        status,
        error: { code, message: 'planned' },
        times: 1,
      });
      await expect(services.bootstrap()).rejects.toMatchObject({ status });
      expect(useSession.getState().status).toBe('booting');
      // Still signed in on this device (the refresh before the profile may have rotated it).
      expect(await platform.secureStore.get(REFRESH_TOKEN_KEY)).not.toBeNull();
      await services.bootstrap();
      expect(useSession.getState().status).toBe('ready');
    },
  );

  it('signs out with the refusal’s code when the stored refresh token was already spent', async () => {
    const anna = await server.createAccount('+79991110001', 'anna_k');
    await storedSession(anna);
    // Another page used the token first.
    await fetch(`${server.url}/v1/auth/refresh`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ refreshToken: anna.tokens.refreshToken }),
    });
    await services.bootstrap();
    expect(useSession.getState()).toMatchObject({
      status: 'signedOut',
      signedOutReason: 'refresh_reused',
    });
    expect(await platform.secureStore.get(REFRESH_TOKEN_KEY)).toBeNull();
  });

  it.each([
    {
      case: 'a refusal of the profile request',
      answer: { status: 403, headers: {}, body: '{"error":{"code":"forbidden","message":"no"}}' },
    },
    { case: 'a 200 with an empty body', answer: { status: 200, headers: {}, body: '' } },
    { case: 'a profile that breaks its schema', answer: { status: 200, headers: {}, body: '{}' } },
  ])('signs out locally after $case', async ({ answer }) => {
    const anna = await server.createAccount('+79991110001', 'anna_k');
    await storedSession(anna);
    platform.intercept = (request) =>
      request.url.endsWith('/v1/me') && request.method === 'GET' ? answer : undefined;
    await services.bootstrap();
    expect(useSession.getState()).toMatchObject({ status: 'signedOut', me: null });
    expect(await platform.secureStore.get(REFRESH_TOKEN_KEY)).toBeNull();
  });
});

describe('sign-out', () => {
  async function signedIn(): Promise<ControlAccount> {
    const anna = await server.createAccount('+79991110001', 'anna_k');
    await storedSession(anna);
    await services.bootstrap();
    await waitFor(() => services.realtime.current() === 'online', 'the connection');
    return anna;
  }

  async function leaveLocalData(): Promise<void> {
    const item = {
      clientMsgId: '0191f3a2-7c1e-7a10-9d00-000000000001',
      chatId: '0191f3a2-7c1e-7a10-8c00-000000000001',
      body: 'unsent',
      createdAt: '2026-01-01T00:00:00.000Z',
      status: 'failed' as const,
      error: 'refused',
    };
    await services.db.outbox.put(item);
    useOutbox.getState().upsert(item);
    await services.db.decrypted.put({
      id: '0191f3a2-7c1e-7a10-8b2c-000000000001',
      chatId: item.chatId,
      body: 'secret text',
      files: [],
      createdAt: item.createdAt,
    });
    useSettings.getState().set('incognito', true);
    useUi.getState().openChat(item.chatId);
  }

  async function expectLocalDataGone(): Promise<void> {
    expect(await platform.secureStore.get(REFRESH_TOKEN_KEY)).toBeNull();
    expect(await platform.secureStore.get('e2ee_sk')).toBeNull();
    expect(await platform.secureStore.get('e2ee_pk')).toBeNull();
    expect(await services.db.outbox.all()).toEqual([]);
    expect(useOutbox.getState().items).toEqual([]);
    expect(await services.db.decrypted.get('0191f3a2-7c1e-7a10-8b2c-000000000001')).toBeUndefined();
    expect(services.queryClient.getQueryCache().getAll()).toEqual([]);
    expect(useUi.getState().activeChatId).toBeNull();
    expect(services.realtime.current()).toBe('idle');
    expect(useSession.getState().status).toBe('signedOut');
    // Kept: the settings and the installation's id.
    expect(useSettings.getState().incognito).toBe(true);
    expect(storage.getItem(DEVICE_ID_KEY)).not.toBeNull();
  }

  afterEach(() => {
    useSettings.getState().set('incognito', false);
  });

  it('ends the server session and leaves nothing of the account on the device', async () => {
    await signedIn();
    expect(await platform.secureStore.get('e2ee_sk')).not.toBeNull();
    await leaveLocalData();
    await services.signOut();
    expect(platform.sent()).toContain('POST /v1/auth/logout');
    await expectLocalDataGone();
  });

  it('completes although the refresh token cannot be deleted', async () => {
    await signedIn();
    await leaveLocalData();
    const remove = platform.secureStore.delete.bind(platform.secureStore);
    platform.secureStore.delete = (key) =>
      key === REFRESH_TOKEN_KEY ? Promise.reject(new Error('locked')) : remove(key);
    await services.signOutLocally();
    platform.secureStore.delete = remove;
    expect(useSession.getState().status).toBe('signedOut');
    expect(await platform.secureStore.get('e2ee_sk')).toBeNull();
    expect(await services.db.outbox.all()).toEqual([]);
    expect(console.error).toHaveBeenCalledWith(
      'sign-out: deleting the refresh token failed',
      expect.any(Error),
    );
  });

  it('signs out with session_revoked when the server closes the socket with 4403', async () => {
    const anna = await signedIn();
    await server.control('POST', 'sockets/close', { userId: anna.userId, code: 4403 });
    await waitFor(() => useSession.getState().status === 'signedOut', 'the sign-out');
    expect(useSession.getState().signedOutReason).toBe('session_revoked');
  });

  it('signs out before the page turns to another server', async () => {
    await signedIn();
    const reload = vi.fn(() => {
      expect(useSession.getState().status).toBe('signedOut');
    });
    await applyApiUrlChange('http://10.1.2.3:8787', {
      current: server.url,
      defaultUrl: server.url,
      storage: new MemoryStorage(),
      reload,
    });
    expect(reload).toHaveBeenCalledOnce();
    expect(await platform.secureStore.get(REFRESH_TOKEN_KEY)).toBeNull();
  });
});

describe('coming online', () => {
  it('flushes the outbox, refetches the list and pages the open chat’s newer messages', async () => {
    const anna = await server.createAccount('+79991110001', 'anna_k');
    const boris = await server.createAccount('+79991110002', 'boris_k');
    const chatId = await server.createChat([anna.userId, boris.userId]);
    const sendAs = async (who: ControlAccount, n: number) => {
      const response = await fetch(`${server.url}/v1/chats/${chatId}/messages`, {
        method: 'POST',
        headers: {
          'Content-Type': 'application/json',
          Authorization: `Bearer ${who.tokens.accessToken}`,
        },
        body: JSON.stringify({
          clientMsgId: `0191f3a2-7c1e-7a10-9d00-${String(n).padStart(12, '0')}`,
          body: `text ${n}`,
        }),
      });
      return (await response.json()) as Message;
    };
    const first = await sendAs(boris, 1);

    // The page held the first message when it went away; 150 more arrived meanwhile.
    await server.control('POST', 'failures', { path: '/v1/ws', status: 503 });
    await storedSession(anna);
    await services.bootstrap();
    services.queryClient.setQueryData<History>(keys.messages(chatId), {
      pages: [{ items: [first], nextCursor: null }],
      pageParams: [null],
    });
    const invalidate = vi.spyOn(services.queryClient, 'invalidateQueries');
    useUi.getState().openChat(chatId);
    // The send gets no answer, so the message stays queued.
    await server.control('POST', 'failures', {
      method: 'POST',
      path: `/v1/chats/${chatId}/messages`,
      drop: true,
      times: 1,
    });
    await services.outbox.enqueue(chatId, 'written offline');
    await waitFor(
      () =>
        platform.sent().includes(`POST /v1/chats/${chatId}/messages`) &&
        useOutbox.getState().items[0]?.status === 'pending',
      'the failed send',
    );
    await Promise.all(Array.from({ length: 150 }, (_, i) => sendAs(boris, i + 2)));

    await server.control('DELETE', 'failures');
    services.realtime.reconnectNow();
    await waitFor(() => useRealtime.getState().status === 'online', 'the connection');

    await waitFor(
      () =>
        (services.queryClient.getQueryData<History>(keys.messages(chatId))?.pages[0]?.items
          .length ?? 0) >= 152,
      'the resync',
    );
    const items = services.queryClient.getQueryData<History>(keys.messages(chatId))!.pages[0]!
      .items;
    expect(items.map((m) => m.id)).toEqual([...items.map((m) => m.id)].sort().reverse());
    expect(items[0]?.body).toBe('written offline');
    await waitFor(() => useOutbox.getState().items.length === 0, 'the flush');
    const paths = await servedPaths();
    expect(paths.filter((p) => p === `GET /v1/chats/${chatId}/messages`)).toHaveLength(2);
    expect(invalidate).toHaveBeenCalledWith({ queryKey: keys.chats });
  }, 20_000);
});
