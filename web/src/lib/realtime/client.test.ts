import type { ServerEvent } from '@kelo/shared';
import { WS_CLOSE, WS_HEARTBEAT_MS } from '@kelo/shared';
import { describe, expect, it } from 'vitest';
import { ApiError } from '../apiError';
import { backoffDelay } from './backoff';
import { ACK_TIMEOUT_MS, HANDSHAKE_TIMEOUT_MS, RealtimeClient } from './client';
import type { RealtimeStatus } from './status';
import {
  CHAT_ID,
  FakeSocketPlatform,
  ManualTimers,
  serverMessage,
  SESSION_ID,
  settle,
  USER_ID,
} from './testFakes';

const URL = 'ws://127.0.0.1:8787/v1/ws';
const AUTH_OK = { type: 'auth.ok', userId: USER_ID, sessionId: SESSION_ID } as const;
const MSG_A = '0191f3a2-7c1e-7a10-8b2c-00000000000a';
const MSG_B = '0191f3a2-7c1e-7a10-8b2c-00000000000b';

type TokenAnswer = string | null | Error | Promise<string | null>;

/** A client over fakes; `tokens` answers `getToken` calls in order (the last one repeats). */
function setup(options: { tokens?: TokenAnswer[]; random?: () => number } = {}) {
  const timers = new ManualTimers();
  const platform = new FakeSocketPlatform();
  const statuses: RealtimeStatus[] = [];
  const events: ServerEvent[] = [];
  let authFailures = 0;
  let onlineHandler: (() => void) | null = null;
  const tokens = options.tokens ?? ['access-token-1'];
  let tokenCalls = 0;
  const client = new RealtimeClient({
    url: URL,
    platform,
    getToken: () => {
      const answer = tokens[Math.min(tokenCalls, tokens.length - 1)] ?? null;
      tokenCalls += 1;
      return answer instanceof Error ? Promise.reject(answer) : Promise.resolve(answer);
    },
    onEvent: (event) => events.push(event),
    onStatus: (status) => statuses.push(status),
    onAuthFailure: () => {
      authFailures += 1;
    },
    random: options.random ?? (() => 0),
    timers,
    onlineSignal: (handler) => {
      onlineHandler = handler;
      return () => {
        onlineHandler = null;
      };
    },
  });
  /** Starts the client and gives the first socket, still being dialled. */
  const dialing = async () => {
    client.start();
    await settle();
    return platform.last();
  };
  return {
    client,
    timers,
    platform,
    statuses,
    events,
    authFailures: () => authFailures,
    tokenCalls: () => tokenCalls,
    networkBack: () => onlineHandler?.(),
    listening: () => onlineHandler !== null,
    dialing,
    /** Starts and brings the client online over the first socket. */
    async online() {
      const socket = await dialing();
      socket.answer();
      await settle();
      socket.receive(AUTH_OK);
      return socket;
    },
  };
}

describe('backoffDelay', () => {
  it.each([
    ['draws of 0', () => 0, [250, 500, 1000, 2000, 4000, 8000, 15000, 15000, 15000]],
    [
      'draws just below 1',
      () => 1 - Number.EPSILON,
      [500, 1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000],
    ],
    ['draws of 0.5', () => 0.5, [375, 750, 1500, 3000, 6000, 12000, 22500, 22500, 22500]],
  ])('gives the consecutive delays for %s', (_case, random, delays) => {
    expect(delays.map((_, attempt) => backoffDelay(attempt, random))).toEqual(delays);
  });

  it('rounds to the nearest millisecond', () => {
    expect(backoffDelay(0, () => 0.0031)).toBe(251); // 250.775
    expect(backoffDelay(0, () => 0.0019)).toBe(250); // 250.475
  });
});

describe('RealtimeClient', () => {
  it('sends auth with the token at once and goes online only on auth.ok', async () => {
    const t = setup();
    t.client.start();
    expect(t.client.current()).toBe('connecting');
    await settle();
    const socket = t.platform.last();
    expect(socket.url).toBe(URL);
    socket.answer();
    await settle();
    expect(socket.frames()).toEqual([{ type: 'auth', accessToken: 'access-token-1' }]);
    expect(t.client.current()).toBe('connecting');
    expect(t.client.send({ type: 'ping' })).toBe(false);

    socket.receive(AUTH_OK);
    expect(t.client.current()).toBe('online');
    expect(t.statuses).toEqual(['connecting', 'online']);
    expect(t.client.send({ type: 'typing', chatId: CHAT_ID })).toBe(true);
  });

  it('pings every 25 s after auth.ok, the first 25 s after it', async () => {
    const t = setup();
    const socket = await t.online();
    const pings = () => socket.frames().filter((f) => (f as { type: string }).type === 'ping');
    t.timers.advance(WS_HEARTBEAT_MS - 1);
    expect(pings()).toHaveLength(0);
    t.timers.advance(1);
    expect(pings()).toHaveLength(1);
    t.timers.advance(WS_HEARTBEAT_MS);
    expect(pings()).toHaveLength(2);
    socket.serverClose(1006);
    t.timers.advance(WS_HEARTBEAT_MS * 3);
    expect(pings()).toHaveLength(2);
  });

  it('hands every valid frame to onEvent, its own ones included, and drops the rest', async () => {
    const t = setup();
    const socket = await t.online();
    socket.receiveText('{"type": "pong"');
    socket.receive({ type: 'presence', userId: USER_ID, online: 'yes', lastSeenAt: null });
    socket.receive({ type: 'no.such.frame' });
    socket.receive({ type: 'pong' });
    socket.receive({ type: 'error', code: 'internal', message: 'x', ref: MSG_A });
    expect(t.events.map((e) => e.type)).toEqual(['auth.ok', 'pong', 'error']);
  });

  describe('close codes', () => {
    it.each([
      ['4400', WS_CLOSE.protocolError, ['access-token-1'], 'reconnects'],
      ['4408', WS_CLOSE.authTimeout, ['access-token-1'], 'reconnects'],
      ['1006', 1006, ['access-token-1'], 'reconnects'],
      ['1005', 1005, ['access-token-1'], 'reconnects'],
      ['4401 while a token can be had', WS_CLOSE.unauthorized, ['t1', 't2'], 'reconnects'],
      [
        '4401 when getToken fails',
        WS_CLOSE.unauthorized,
        ['t1', new Error('down'), 't3'],
        'reconnects',
      ],
      ['4401 when no token can be had', WS_CLOSE.unauthorized, ['t1', null], 'signs out'],
      ['4403', WS_CLOSE.sessionRevoked, ['access-token-1'], 'signs out'],
    ] as const)('%s: %s', async (_case, code, tokens, outcome) => {
      const t = setup({ tokens: [...tokens] });
      const socket = await t.online();
      socket.serverClose(code);
      await settle();
      expect(socket.closeCalls).toBe(1);
      if (outcome === 'reconnects') {
        expect(t.client.current()).toBe('offline');
        expect(t.authFailures()).toBe(0);
        t.timers.advance(249);
        await settle();
        expect(t.platform.sockets).toHaveLength(1);
        t.timers.advance(1);
        await settle();
        expect(t.platform.sockets).toHaveLength(2);
      } else {
        expect(t.client.current()).toBe('idle');
        expect(t.authFailures()).toBe(1);
        expect(t.listening()).toBe(false);
        t.timers.advance(60_000);
        await settle();
        expect(t.platform.sockets).toHaveLength(1);
      }
    });
  });

  it('waits longer after each failed reconnection and starts over after auth.ok', async () => {
    const t = setup();
    await t.dialing();
    const waits: (number | null)[] = [];
    for (let i = 0; i < 4; i += 1) {
      t.platform.last().refuse();
      await settle();
      waits.push(t.timers.nextTimeout());
      t.timers.advance(t.timers.nextTimeout() ?? 0);
      await settle();
    }
    expect(waits).toEqual([250, 500, 1000, 2000]);
    const socket = t.platform.last();
    socket.answer();
    await settle();
    socket.receive(AUTH_OK);
    socket.serverClose(1006);
    expect(t.timers.nextTimeout()).toBe(250);
  });

  it('reconnects at once when the network is back while offline, restarting the back-off', async () => {
    const t = setup();
    await t.dialing();
    for (let i = 0; i < 3; i += 1) {
      t.platform.last().refuse();
      await settle();
      t.timers.advance(t.timers.nextTimeout() ?? 0);
      await settle();
    }
    t.platform.last().refuse();
    await settle();
    expect(t.timers.nextTimeout()).toBe(2000);
    t.networkBack();
    await settle();
    expect(t.platform.sockets).toHaveLength(5);
    t.platform.last().refuse();
    await settle();
    expect(t.timers.nextTimeout()).toBe(250);
  });

  it.each([
    ['online', async (t: ReturnType<typeof setup>) => void (await t.online())],
    [
      'connecting',
      async (t: ReturnType<typeof setup>) => {
        t.client.start();
        await settle();
      },
    ],
  ])('ignores the network coming back while %s', async (_case, reach) => {
    const t = setup();
    await reach(t);
    const before = t.platform.sockets.length;
    t.networkBack();
    t.client.reconnectNow();
    await settle();
    expect(t.platform.sockets).toHaveLength(before);
  });

  describe('sending messages', () => {
    const body = (clientMsgId: string) => ({ clientMsgId, body: 'hello' });

    it('resolves a send with the server message of its ack', async () => {
      const t = setup();
      const socket = await t.online();
      const sent = t.client.sendMessage(CHAT_ID, body(MSG_A));
      expect(socket.frames().at(-1)).toEqual({
        type: 'message.send',
        chatId: CHAT_ID,
        message: body(MSG_A),
      });
      socket.receive({ type: 'ack', clientMsgId: MSG_A, message: serverMessage(MSG_A) });
      await expect(sent).resolves.toEqual(serverMessage(MSG_A));
    });

    it.each([
      ['bad_request', 'message refused'],
      ['internal', 'server trouble'],
      ['rate_limited', 'slow down'],
    ] as const)('rejects on an error frame naming it with status 400 (%s)', async (code, text) => {
      const t = setup();
      const socket = await t.online();
      const sent = t.client.sendMessage(CHAT_ID, body(MSG_A));
      socket.receive({ type: 'error', code, message: text, ref: MSG_B });
      socket.receive({ type: 'error', code, message: text, ref: MSG_A });
      const failure = await sent.catch((e: unknown) => e);
      expect(failure).toBeInstanceOf(ApiError);
      expect(failure).toMatchObject({ status: 400, code, message: text });
    });

    it('times out after 15 s; a late ack resolves nothing and still reaches onEvent', async () => {
      const t = setup();
      const socket = await t.online();
      const sent = t.client.sendMessage(CHAT_ID, body(MSG_A));
      const outcome = sent.catch((e: unknown) => e);
      t.timers.advance(ACK_TIMEOUT_MS - 1);
      await settle();
      socket.receive({ type: 'pong' });
      t.timers.advance(1);
      expect(await outcome).toMatchObject({ status: 0, code: 'network', message: 'ack timeout' });
      socket.receive({ type: 'ack', clientMsgId: MSG_A, message: serverMessage(MSG_A) });
      expect(t.events.at(-1)).toMatchObject({ type: 'ack', clientMsgId: MSG_A });
    });

    it('rejects every waiting send when the connection closes', async () => {
      const t = setup();
      const socket = await t.online();
      const sends = [MSG_A, MSG_B].map((id) =>
        t.client.sendMessage(CHAT_ID, body(id)).catch((e: unknown) => e),
      );
      socket.serverClose(1006);
      for (const outcome of await Promise.all(sends)) {
        expect(outcome).toMatchObject({ code: 'network', message: 'connection closed' });
      }
    });

    it('rejects at once and sends nothing while connecting', async () => {
      const t = setup();
      (await t.dialing()).answer();
      await settle();
      const failure = await t.client.sendMessage(CHAT_ID, body(MSG_A)).catch((e: unknown) => e);
      expect(failure).toMatchObject({ code: 'network', message: 'realtime is offline' });
      expect(t.platform.last().frames()).toHaveLength(1);
    });
  });

  describe('one connection at a time, and no late work from an old one', () => {
    it('a stop while the token is asked for: no socket, and no sign-out from that attempt', async () => {
      let answer!: (token: string | null) => void;
      const t = setup({ tokens: [new Promise((resolve) => (answer = resolve))] });
      t.client.start();
      t.client.stop();
      answer(null);
      await settle();
      expect(t.platform.sockets).toHaveLength(0);
      expect(t.authFailures()).toBe(0);
      expect(t.client.current()).toBe('idle');
    });

    it('a stop while the socket opens: the late socket is closed, gets no auth, never goes online', async () => {
      const t = setup();
      const socket = await t.dialing();
      t.client.stop();
      socket.answer();
      await settle();
      expect(socket.closeCalls).toBe(1);
      expect(socket.frames()).toEqual([]);
      socket.receive(AUTH_OK);
      expect(t.client.current()).toBe('idle');
      expect(t.statuses).toEqual(['connecting', 'idle']);
    });

    it('a close before connectSocket answers: the socket is closed when it arrives and replaced once', async () => {
      const t = setup();
      const early = await t.dialing();
      early.serverClose(1006);
      expect(t.client.current()).toBe('offline');
      early.answer();
      await settle();
      expect(early.closeCalls).toBe(1);
      expect(early.frames()).toEqual([]);

      t.timers.advance(250);
      await settle();
      expect(t.platform.sockets).toHaveLength(2);
      t.platform.last().answer();
      await settle();
      t.platform.last().receive(AUTH_OK);
      early.serverClose(1006);
      t.timers.advance(60_000);
      await settle();
      expect(t.platform.sockets).toHaveLength(2);
      expect(t.client.current()).toBe('online');
    });

    it('a stale attempt whose token comes back empty after a restart does not sign out', async () => {
      let firstAnswer!: (token: string | null) => void;
      const t = setup({
        tokens: [new Promise((resolve) => (firstAnswer = resolve)), 'access-token-2'],
      });
      t.client.start();
      t.client.stop();
      t.client.start();
      await settle();
      firstAnswer(null);
      await settle();
      expect(t.authFailures()).toBe(0);
      expect(t.platform.sockets).toHaveLength(1);
      t.platform.last().answer();
      await settle();
      expect(t.platform.last().frames()).toEqual([{ type: 'auth', accessToken: 'access-token-2' }]);
    });

    it('the late close of an abandoned socket leaves the next connection alone', async () => {
      const t = setup();
      const first = await t.online();
      t.client.stop();
      t.client.start();
      await settle();
      const second = t.platform.last();
      second.answer();
      await settle();
      second.receive(AUTH_OK);
      first.serverClose(1000);
      expect(t.client.current()).toBe('online');
      expect(second.closeCalls).toBe(0);
      expect(first.closeCalls).toBe(1);
      expect(t.client.send({ type: 'ping' })).toBe(true);
    });

    it('a stop during the token check after 4401 neither signs out nor reconnects', async () => {
      let second!: (token: string | null) => void;
      const t = setup({ tokens: ['t1', new Promise((resolve) => (second = resolve))] });
      const socket = await t.online();
      socket.serverClose(WS_CLOSE.unauthorized);
      t.client.stop();
      second(null);
      await settle();
      t.timers.advance(60_000);
      await settle();
      expect(t.authFailures()).toBe(0);
      expect(t.platform.sockets).toHaveLength(1);
    });
  });

  describe('a stalled handshake', () => {
    it('abandons a socket that never opens after 20 s and reconnects after the back-off', async () => {
      const t = setup();
      const stalled = await t.dialing();
      t.timers.advance(HANDSHAKE_TIMEOUT_MS - 1);
      expect(t.client.current()).toBe('connecting');
      t.timers.advance(1);
      expect(t.client.current()).toBe('offline');
      expect(t.timers.nextTimeout()).toBe(250);
      stalled.answer();
      await settle();
      expect(stalled.closeCalls).toBe(1);
      expect(stalled.frames()).toEqual([]);
      t.timers.advance(250);
      await settle();
      expect(t.platform.sockets).toHaveLength(2);
    });

    it('closes an open socket that gets no auth.ok within 20 s, counting it as a failed attempt', async () => {
      const t = setup();
      (await t.dialing()).refuse();
      await settle();
      t.timers.advance(250);
      await settle();
      const silent = t.platform.last();
      silent.answer();
      await settle();
      t.timers.advance(HANDSHAKE_TIMEOUT_MS);
      expect(silent.closeCalls).toBe(1);
      expect(t.client.current()).toBe('offline');
      expect(t.timers.nextTimeout()).toBe(500);
      silent.receive(AUTH_OK);
      silent.serverClose(1006);
      expect(t.client.current()).toBe('offline');
      expect(silent.closeCalls).toBe(1);
    });

    it('leaves an online connection alone after 20 s', async () => {
      const t = setup();
      const socket = await t.online();
      t.timers.advance(HANDSHAKE_TIMEOUT_MS * 2);
      expect(t.client.current()).toBe('online');
      expect(socket.closeCalls).toBe(0);
    });
  });

  it('does not report an unchanged status twice', async () => {
    const t = setup();
    (await t.dialing()).refuse();
    await settle();
    t.timers.advance(250);
    await settle();
    t.platform.last().refuse();
    await settle();
    expect(t.statuses).toEqual(['connecting', 'offline', 'connecting', 'offline']);
    t.client.stop();
    t.client.stop();
    expect(t.statuses.at(-1)).toBe('idle');
    expect(t.statuses.filter((s) => s === 'idle')).toHaveLength(1);
  });
});
