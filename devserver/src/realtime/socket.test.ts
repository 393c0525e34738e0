import { ACCESS_TOKEN_TTL_SEC, WS_CLOSE } from '@kelo/shared';
import { describe, expect, it } from 'vitest';

import { DEVICE, useTestServer } from '../testing/harness.js';

const PHONE = '+79991234567';
const SOME_ID = '0190d4c2-0000-7000-8000-000000000001';

describe('realtime socket', () => {
  const t = useTestServer({ wsAuthTimeoutMs: 200 });

  it('authenticates with an access token and answers ping with pong', async () => {
    const { tokens, user } = await t.signIn(PHONE);
    const socket = await t.openSocket();
    socket.send({ type: 'auth', accessToken: tokens.accessToken });
    const ok = (await socket.next()) as { type: string; userId: string; sessionId: string };
    expect(ok).toMatchObject({ type: 'auth.ok', userId: user.id });

    const sessions = await t.request('GET', '/v1/auth/sessions', { token: tokens.accessToken });
    expect(sessions.body).toMatchObject({ sessions: [{ id: ok.sessionId, current: true }] });

    socket.send({ type: 'ping' });
    expect(await socket.next()).toEqual({ type: 'pong' });
    socket.close();
  });

  it.each([
    [
      'an unknown token',
      (_token: string) => ({ type: 'auth', accessToken: 'unknown-token-0123456789' }),
      0,
      WS_CLOSE.unauthorized,
    ],
    [
      'an expired token',
      (token: string) => ({ type: 'auth', accessToken: token }),
      ACCESS_TOKEN_TTL_SEC * 1000,
      WS_CLOSE.unauthorized,
    ],
    ['ping before auth', () => ({ type: 'ping' }), 0, WS_CLOSE.protocolError],
    ['a frame of an unknown type', () => ({ type: 'hello' }), 0, WS_CLOSE.protocolError],
    [
      'an auth frame with a too short token',
      () => ({ type: 'auth', accessToken: 'short' }),
      0,
      WS_CLOSE.protocolError,
    ],
  ])('closes a socket that sends %s first', async (_case, frame, waitMs, code) => {
    const { tokens } = await t.signIn(PHONE);
    t.clock.advance(waitMs);
    const socket = await t.openSocket();
    socket.send(frame(tokens.accessToken));
    expect((await socket.closed).code).toBe(code);
  });

  it.each([
    ['text that is not JSON', '{"type": "ping"'],
    ['a JSON value that is not a frame', '[1, 2, 3]'],
    ['a message.send without a message', JSON.stringify({ type: 'message.send', chatId: SOME_ID })],
    ['a second auth', JSON.stringify({ type: 'auth', accessToken: 'x'.repeat(20) })],
  ])('closes an authenticated socket with 4400 for %s', async (_case, text) => {
    const { tokens } = await t.signIn(PHONE);
    const socket = await t.authedSocket(tokens.accessToken);
    socket.sendText(text);
    expect((await socket.closed).code).toBe(WS_CLOSE.protocolError);
  });

  it('closes a socket that does not authenticate in time with 4408', async () => {
    const socket = await t.openSocket();
    const startedAt = performance.now();
    expect((await socket.closed).code).toBe(WS_CLOSE.authTimeout);
    expect(performance.now() - startedAt).toBeGreaterThanOrEqual(190);
  });

  it('refuses the token of a revoked session with 4403', async () => {
    const { tokens } = await t.signIn(PHONE);
    await t.request('POST', '/v1/auth/logout', { token: tokens.accessToken });
    const socket = await t.openSocket();
    socket.send({ type: 'auth', accessToken: tokens.accessToken });
    expect((await socket.closed).code).toBe(WS_CLOSE.sessionRevoked);
  });

  it('closes a session’s socket with 4403 when it is revoked and tells the user’s other sockets', async () => {
    const laptop = await t.signIn(PHONE);
    t.clock.advance(60_000);
    const phone = await t.signIn(PHONE, { ...DEVICE, deviceId: 'test-device-0002' });
    const laptopSocket = await t.authedSocket(laptop.tokens.accessToken);
    const phoneSocket = await t.authedSocket(phone.tokens.accessToken);

    const sessions = (
      await t.request('GET', '/v1/auth/sessions', { token: phone.tokens.accessToken })
    ).body as {
      sessions: { id: string; current: boolean }[];
    };
    const laptopSessionId = sessions.sessions.find((s) => !s.current)?.id;
    await t.request('DELETE', `/v1/auth/sessions/${laptopSessionId}`, {
      token: phone.tokens.accessToken,
    });

    expect((await laptopSocket.closed).code).toBe(WS_CLOSE.sessionRevoked);
    expect(await phoneSocket.next()).toEqual({
      type: 'session.revoked',
      sessionId: laptopSessionId,
    });
    expect(laptopSocket.pending()).toEqual([]);
    phoneSocket.close();
  });

  it('closes the socket when a reused refresh token ends the session', async () => {
    const { tokens } = await t.signIn(PHONE);
    const socket = await t.authedSocket(tokens.accessToken);
    await t.request('POST', '/v1/auth/refresh', { body: { refreshToken: tokens.refreshToken } });
    await t.request('POST', '/v1/auth/refresh', { body: { refreshToken: tokens.refreshToken } });
    expect((await socket.closed).code).toBe(WS_CLOSE.sessionRevoked);
  });

  it('answers message.send with an error that names the message, keeping the socket open', async () => {
    const { tokens } = await t.signIn(PHONE);
    const socket = await t.authedSocket(tokens.accessToken);
    const clientMsgId = '0190d4c2-0000-7000-8000-0000000000aa';
    socket.send({ type: 'message.send', chatId: SOME_ID, message: { clientMsgId, body: 'hello' } });
    expect(await socket.next()).toMatchObject({ type: 'error', ref: clientMsgId });
    socket.send({ type: 'ping' });
    expect(await socket.next()).toEqual({ type: 'pong' });
    socket.close();
  });

  it('does not send a frame that breaks the contract, and records it as a server bug', async () => {
    const { tokens, user } = await t.signIn(PHONE);
    const socket = await t.authedSocket(tokens.accessToken);
    const broken = { type: 'presence', userId: user.id, online: 'yes', lastSeenAt: null };
    expect(t.server.realtime.sendToUser(user.id, broken as never)).toBe(0);
    expect(t.server.bugs.take()).toMatchObject([
      { where: 'realtime frame presence', issues: [{ path: ['online'] }] },
    ]);
    socket.send({ type: 'ping' });
    expect(await socket.next()).toEqual({ type: 'pong' });
    socket.close();
  });
});
