// The devserver in a child process and the control client that drives it, as the page's
// end-to-end tests and the benches use them.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { ControlClient } from './controlClient.js';
import { DEVICE } from './harness.js';
import type { DevserverProcess } from './process.js';
import { startDevserverProcess } from './process.js';

const START_TIMEOUT_MS = 60_000;
const UNKNOWN_ID = '0191f3a2-7c1e-7a10-8b2c-3d4e5f6070ff';

const escapeRegExp = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

describe('a devserver in a child process', () => {
  let running: DevserverProcess;
  let server: ControlClient;

  beforeAll(async () => {
    running = await startDevserverProcess();
    server = new ControlClient(running.url);
  }, START_TIMEOUT_MS);

  afterAll(() => running?.stop());

  const call = (path: string, init: { token?: string; body?: unknown } = {}) =>
    fetch(`${running.url}${path}`, {
      method: init.body === undefined ? 'GET' : 'POST',
      headers: {
        ...(init.token === undefined ? {} : { Authorization: `Bearer ${init.token}` }),
        ...(init.body === undefined ? {} : { 'Content-Type': 'application/json' }),
      },
      ...(init.body === undefined ? {} : { body: JSON.stringify(init.body) }),
    });

  it('listens on loopback', () => {
    expect(new URL(running.url).hostname).toBe('127.0.0.1');
  });

  it('makes an account whose session the server accepts', async () => {
    const anna = await server.createAccount('+79991230001', 'anna_k');
    const me = await call('/v1/me', { token: anna.tokens.accessToken });
    expect(me.status).toBe(200);
    expect(await me.json()).toMatchObject({ id: anna.userId, username: 'anna_k' });
  });

  it('makes a chat of the accounts it names', async () => {
    const anna = await server.createAccount('+79991230001', 'anna_k');
    const boris = await server.createAccount('+79991230002', 'boris_k');
    const chatId = await server.createChat([anna.userId, boris.userId]);
    const chats = await call('/v1/chats', { token: boris.tokens.accessToken });
    const listed = (await chats.json()) as { chats: { id: string }[] };
    expect(listed.chats.map((chat) => chat.id)).toContain(chatId);
  });

  it('gives the code last sent to a phone, which signs in', async () => {
    const phone = '+79991230003';
    const requested = await call('/v1/auth/otp/request', {
      body: { phone, deviceId: DEVICE.deviceId, channel: 'sms' },
    });
    const { requestId } = (await requested.json()) as { requestId: string };
    const code = await server.lastCode(phone);
    const verified = await call('/v1/auth/otp/verify', {
      body: { requestId, phone, code, device: DEVICE },
    });
    expect(verified.status).toBe(200);
  });

  it('forgets every account on a reset', async () => {
    const before = await server.createAccount('+79991230004', 'dina_k');
    await server.reset();
    const after = await server.createAccount('+79991230004', 'dina_k');
    expect(after.userId).not.toBe(before.userId);
  });

  it.each([
    ['a code never sent', 'GET', 'otp?phone=%2B79991239999', undefined],
    ['a chat of an unknown account', 'POST', 'chats', { memberIds: [UNKNOWN_ID, UNKNOWN_ID] }],
    ['an unknown control path', 'GET', 'no-such-thing', undefined],
  ])('rejects a refused call (%s) with its path and status', async (_case, method, path, body) => {
    await expect(server.control(method, path, body)).rejects.toThrow(
      new RegExp(`^control ${escapeRegExp(path)}: HTTP 404$`),
    );
  });
});

describe('stopping a devserver child process', () => {
  it(
    'ends the server: its port refuses connections afterwards',
    async () => {
      const running = await startDevserverProcess();
      const server = new ControlClient(running.url);
      await expect(server.reset()).resolves.toBeUndefined();
      await running.stop();
      await expect(fetch(`${running.url}/__control/bugs`)).rejects.toThrow();
    },
    START_TIMEOUT_MS,
  );
});
