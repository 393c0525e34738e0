// The client core in Node against a real devserver: the outcomes of starting a stored session,
// what a sign-out leaves behind, and what happens when the connection comes online.
import 'fake-indexeddb/auto';
import type { AuthResult, AuthTokens, Message } from '@kelo/shared';
import { IDBFactory } from 'fake-indexeddb';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createDevServer, type DevServer } from '../../../devserver/src/server';
import { ControlClient, type ControlAccount } from '../../../devserver/src/testing/controlClient';
import { scaledMs } from '../../../scripts/test-scale.mjs';
import { useDrafts, useHostDns, useSession, useSettings, useUi } from '../stores';
import { MemoryStorage } from '../testing/memoryStorage';
import { NodePlatform } from '../testing/nodePlatform';
import { keys, type History } from './cache';
import { LocalDb } from './db';
import { DEVICE_ID_KEY, deviceId, deviceInfo } from './deviceId';
import { LOCAL_OWNER_KEY } from './localOwner';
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
/** The page's IndexedDB: it outlives a reload. */
let indexedDb: IDBFactory;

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

/** A message queued for a chat that does not exist on the server. */
const QUEUED = (n: number) => ({
  clientMsgId: `0191f3a2-7c1e-7a10-9d00-${String(n).padStart(12, '0')}`,
  chatId: '0191f3a2-7c1e-7a10-8c00-000000000001',
  body: `queued ${n}`,
  createdAt: new Date(Date.UTC(2026, 0, 1, 0, 0, n)).toISOString(),
  status: 'pending' as const,
});

/** Spends a refresh token as another page of the origin would; gives the rotated tokens. */
async function refreshElsewhere(refreshToken: string): Promise<AuthTokens> {
  const response = await fetch(`${server.url}/v1/auth/refresh`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ refreshToken }),
  });
  return (await response.json()) as AuthTokens;
}

/** Waits for `check` to hold, as long as a loaded machine needs. */
async function waitFor(check: () => boolean | Promise<boolean>, what: string): Promise<void> {
  await expect.poll(check, { message: `waiting for ${what}`, timeout: scaledMs(5_000) }).toBe(true);
}

beforeEach(async () => {
  devServer = await createDevServer({ port: 0, control: true, log: () => {} });
  server = new ControlClient(devServer.url);
  storage = new MemoryStorage();
  vi.stubGlobal('localStorage', storage);
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  platform = new NodePlatform();
  indexedDb = new IDBFactory();
  loadPage();
});

/** A page load: the stores start empty, the registry anew; storage and IndexedDB stay. */
function loadPage(): void {
  useSession.setState({ status: 'booting', me: null, signedOutReason: null });
  useUi.getState().reset();
  useHostDns.setState({ startupRefusal: null });
  useOutbox.getState().load([]);
  services = createServices(platform, createQueryClient(), new LocalDb({ factory: indexedDb }), {
    apiUrl: devServer.url,
    wsUrl: devServer.wsUrl,
    hasFocus: () => true,
  });
}

/** The page goes away as at a reload (nothing of it runs on) and loads again. */
function reload(): void {
  services.realtime.stop();
  services.outbox.suspend();
  loadPage();
}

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

  it('keeps the host’s refusal of the stored DNS mode for the settings, and starts all the same', async () => {
    const stored = { mode: 'custom', url: 'http://doh.example/resolve' } as const;
    useSettings.setState({ dns: stored });
    vi.spyOn(platform.dns, 'setMode').mockRejectedValueOnce('custom DoH endpoint must use https');
    await services.bootstrap();
    expect(useHostDns.getState().startupRefusal).toBe('custom DoH endpoint must use https');
    expect(useSettings.getState().dns).toEqual(stored);
    expect(useSession.getState().status).toBe('signedOut');
    useSettings.getState().setDns({ mode: 'google' });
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

  it.each([
    { case: 'whether a session is stored', failingRead: 1 },
    { case: 'the refresh token again inside the refresh', failingRead: 2 },
  ])(
    'keeps the offline splash and everything when the credential store cannot read $case',
    async ({ failingRead }) => {
      const anna = await server.createAccount('+79991110001', 'anna_k');
      await storedSession(anna);
      storage.setItem(LOCAL_OWNER_KEY, anna.userId);
      await services.db.outbox.put(QUEUED(1));
      const get = platform.secureStore.get.bind(platform.secureStore);
      let reads = 0;
      platform.secureStore.get = (key) =>
        key === REFRESH_TOKEN_KEY && ++reads === failingRead
          ? Promise.reject(new Error('the keyring is locked'))
          : get(key);

      await expect(services.bootstrap()).rejects.toThrow('the keyring is locked');
      expect(useSession.getState().status).toBe('booting');
      expect(await platform.secureStore.get(REFRESH_TOKEN_KEY)).toBe(anna.tokens.refreshToken);
      expect(await services.db.outbox.all()).toEqual([QUEUED(1)]);
      expect(storage.getItem(LOCAL_OWNER_KEY)).toBe(anna.userId);
      expect(platform.sent()).toEqual([]);

      // "Повторить" once the store answers.
      await services.bootstrap();
      expect(useSession.getState()).toMatchObject({ status: 'ready', me: { id: anna.userId } });
    },
  );

  it('signs out with the refusal’s code when the stored refresh token was already spent', async () => {
    const anna = await server.createAccount('+79991110001', 'anna_k');
    await storedSession(anna);
    // Another page used the token first.
    await refreshElsewhere(anna.tokens.refreshToken);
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
    useDrafts.getState().setDraft(item.chatId, 'half-written');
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
    // The next account in the same chat must not find this one's unsent text.
    expect(useDrafts.getState().drafts).toEqual({});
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

  it('deletes the account and signs out with no reason, though the server ended every session', async () => {
    await signedIn();
    await leaveLocalData();
    await services.removeAccount();
    expect(platform.sent()).toContain('DELETE /v1/me');
    await expectLocalDataGone();
    // Not "ended on another device": the user ended it here.
    expect(useSession.getState().signedOutReason).toBeNull();
  });

  it('stays signed in when the server refuses the deletion', async () => {
    await signedIn();
    await server.control('POST', 'failures', { method: 'DELETE', path: '/v1/me', status: 500 });
    await expect(services.removeAccount()).rejects.toThrow();
    expect(useSession.getState().status).toBe('ready');
    expect(await platform.secureStore.get(REFRESH_TOKEN_KEY)).not.toBeNull();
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

describe('what a sign-out the user did not ask for keeps', () => {
  const COPY_ID = '0191f3a2-7c1e-7a10-8b2c-0000000000c1';
  let anna: ControlAccount;
  let chatId: string;
  let queued: string[];

  /**
   * Anna online, with two messages queued for a chat of hers (put there without a flush, as
   * messages that met a struggling server) and the plaintext copy of an opened message.
   */
  async function annaWithLocalData(): Promise<void> {
    anna = await server.createAccount('+79991110001', 'anna_k');
    const boris = await server.createAccount('+79991110002', 'boris_k');
    chatId = await server.createChat([anna.userId, boris.userId]);
    await storedSession(anna);
    await services.bootstrap();
    await waitFor(() => services.realtime.current() === 'online', 'the connection');
    queued = [];
    for (const n of [1, 2]) {
      const item = { ...QUEUED(n), chatId };
      await services.db.outbox.put(item);
      useOutbox.getState().upsert(item);
      queued.push(item.clientMsgId);
    }
    await services.db.decrypted.put({
      id: COPY_ID,
      chatId,
      body: 'secret text',
      files: [],
      createdAt: '2026-01-01T00:00:00.000Z',
    });
  }

  /** The page's stored refresh token now. */
  const storedToken = async () => (await platform.secureStore.get(REFRESH_TOKEN_KEY)) ?? '';

  /** Reloads with `token` stored and starts; the refresh at the start is what is refused. */
  async function startWith(token: string | Promise<string>): Promise<void> {
    const stored = await token;
    reload();
    await platform.secureStore.set(REFRESH_TOKEN_KEY, stored);
    await services.bootstrap();
  }

  const planRefusal = (code: string) =>
    server.control('POST', 'failures', {
      path: '/v1/auth/refresh',
      status: 401,
      error: { code, message: 'planned' },
      times: 1,
    });

  it.each([
    {
      cause: 'the user’s own sign-out',
      trigger: () => services.signOut(),
      keeps: false,
      reason: null,
    },
    {
      cause: 'a close with 4403',
      trigger: () => server.control('POST', 'sockets/close', { userId: anna.userId, code: 4403 }),
      keeps: false,
      reason: 'session_revoked',
    },
    {
      cause: 'the session.revoked event',
      trigger: async () => {
        const { authenticated } = (await server.control('GET', 'sockets')) as {
          authenticated: { sessionId: string }[];
        };
        await server.control('POST', 'sockets/push', {
          userId: anna.userId,
          frame: { type: 'session.revoked', sessionId: authenticated[0]?.sessionId },
        });
      },
      keeps: false,
      reason: 'session_revoked',
    },
    {
      cause: 'the realtime client finding no token',
      trigger: async () => {
        await platform.secureStore.delete(REFRESH_TOKEN_KEY);
        await services.session.refresh(true);
        await server.control('POST', 'sockets/close', { userId: anna.userId, code: 4401 });
      },
      keeps: false,
      reason: 'session_revoked',
    },
    {
      cause: 'a change of server',
      trigger: () =>
        applyApiUrlChange('http://10.1.2.3:8787', {
          current: server.url,
          defaultUrl: server.url,
          storage: new MemoryStorage(),
          reload: () => {},
        }),
      keeps: false,
      reason: null,
    },
    {
      cause: 'a refresh refused as reused during the session',
      trigger: async () => {
        await planRefusal('refresh_reused');
        await services.session.refresh(true);
      },
      keeps: true,
      reason: 'refresh_reused',
    },
    {
      cause: 'a refresh refused as reused with no owner on record',
      trigger: async () => {
        storage.removeItem(LOCAL_OWNER_KEY);
        await planRefusal('refresh_reused');
        await services.session.refresh(true);
      },
      keeps: false,
      reason: 'refresh_reused',
    },
    {
      cause: 'a refresh refused as reused at the next start',
      trigger: async () => {
        const token = await storedToken();
        // The page that rotated it died before it could store the new one.
        await refreshElsewhere(token);
        await startWith(token);
      },
      keeps: true,
      reason: 'refresh_reused',
    },
    {
      cause: 'a refresh refused as unknown at the next start',
      trigger: () => startWith('a-token-the-server-never-issued-0000'),
      keeps: true,
      reason: 'unauthorized',
    },
    {
      cause: 'a refresh refused as revoked at the next start',
      trigger: async () => {
        const token = await storedToken();
        const rotated = await refreshElsewhere(token);
        // The spent token comes back: the server ends the session.
        await refreshElsewhere(token);
        await startWith(rotated.refreshToken);
      },
      keeps: false,
      reason: 'session_revoked',
    },
    {
      cause: 'a refresh refused as banned at the next start',
      trigger: async () => {
        await planRefusal('account_banned');
        await startWith(storedToken());
      },
      keeps: false,
      reason: 'account_banned',
    },
  ])('$cause: keeps the outbox and the copies $keeps', async ({ trigger, keeps, reason }) => {
    await annaWithLocalData();
    await trigger();
    await waitFor(() => useSession.getState().status === 'signedOut', 'the sign-out');
    expect(useSession.getState()).toMatchObject({ me: null, signedOutReason: reason });
    // Gone whatever the cause: the session and the device's key pair.
    expect(await platform.secureStore.get(REFRESH_TOKEN_KEY)).toBeNull();
    expect(await platform.secureStore.get('e2ee_sk')).toBeNull();
    expect(await platform.secureStore.get('e2ee_pk')).toBeNull();
    expect(useOutbox.getState().items).toEqual([]);
    expect(services.queryClient.getQueryCache().getAll()).toEqual([]);
    expect(services.realtime.current()).toBe('idle');
    expect({
      outbox: (await services.db.outbox.all()).map((item) => item.clientMsgId),
      copy: (await services.db.decrypted.get(COPY_ID))?.body ?? null,
      owner: storage.getItem(LOCAL_OWNER_KEY),
    }).toEqual(
      keeps
        ? { outbox: queued, copy: 'secret text', owner: anna.userId }
        : { outbox: [], copy: null, owner: null },
    );
  });

  describe('and who signs in next, after a reload', () => {
    const BORIS_PHONE = '+79991110002';

    async function signInAs(phone: string): Promise<AuthResult> {
      const { requestId } = await services.api.auth.requestOtp({ phone, deviceId: deviceId() });
      const code = await server.lastCode(phone);
      const result = await services.api.auth.verifyOtp({
        requestId,
        phone,
        code,
        device: await deviceInfo(platform),
      });
      if (!('tokens' in result)) throw new Error('a second factor was asked for');
      return result;
    }

    /** Anna's refresh is refused as reused at a start; the page is loaded once more. */
    async function keptAndReloaded(): Promise<string> {
      await annaWithLocalData();
      const secretBefore = (await platform.secureStore.get('e2ee_sk')) ?? '';
      const token = await storedToken();
      await refreshElsewhere(token);
      await startWith(token);
      expect(useSession.getState().signedOutReason).toBe('refresh_reused');
      reload();
      await services.bootstrap();
      expect(useSession.getState().status).toBe('signedOut');
      return secretBefore;
    }

    const storedMessages = async () =>
      (
        (await server.control('GET', `chats/${chatId}`)) as {
          messages: { clientMsgId: string; senderId: string }[];
        }
      ).messages;

    it('the same user: the queue goes out once, in order, and opened messages still open', async () => {
      const secretBefore = await keptAndReloaded();
      // Nothing is sent before the sign-in knows who it is.
      expect(await storedMessages()).toEqual([]);
      await services.completeSignIn(await signInAs('+79991110001'));
      await waitFor(async () => (await services.db.outbox.all()).length === 0, 'the flush');
      expect((await storedMessages()).map((m) => [m.clientMsgId, m.senderId])).toEqual(
        queued.map((id) => [id, anna.userId]),
      );
      expect(await services.db.outbox.all()).toEqual([]);

      // A new key pair, registered; an old message opens from its plaintext copy.
      const secretNow = await platform.secureStore.get('e2ee_sk');
      expect(secretNow).not.toBeNull();
      expect(secretNow).not.toBe(secretBefore);
      const opened = await services.e2ee.open({
        ...(await services.api.chats.history(chatId, { limit: 1 })).items[0]!,
        id: COPY_ID,
        kind: 'encrypted',
        body: null,
        envelopes: [],
        editedAt: null,
      });
      expect(opened.body).toBe('secret text');
      expect(storage.getItem(LOCAL_OWNER_KEY)).toBe(anna.userId);
    });

    it('another user: nothing of the first is sent or seen, and it is gone before they are adopted', async () => {
      await keptAndReloaded();
      const set = platform.secureStore.set.bind(platform.secureStore);
      const leftWhenAdopted: unknown[] = [];
      platform.secureStore.set = async (key, value) => {
        if (key === REFRESH_TOKEN_KEY) {
          leftWhenAdopted.push({
            outbox: await services.db.outbox.all(),
            copy: await services.db.decrypted.get(COPY_ID),
            owner: storage.getItem(LOCAL_OWNER_KEY),
          });
        }
        return set(key, value);
      };
      const boris = await signInAs(BORIS_PHONE);
      await services.completeSignIn(boris);
      expect(leftWhenAdopted).toEqual([{ outbox: [], copy: undefined, owner: null }]);
      await waitFor(() => services.realtime.current() === 'online', 'the connection');
      await services.outbox.flush();
      expect(await storedMessages()).toEqual([]);
      expect(useOutbox.getState().items).toEqual([]);
      expect(storage.getItem(LOCAL_OWNER_KEY)).toBe(boris.user.id);
    });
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
