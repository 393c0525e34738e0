import { appConfigSchema, WS_CLOSE } from '@kelo/shared';
import { describe, expect, it } from 'vitest';

import { systemClock } from '../clock.js';
import { DEVICE, errorOf, TestServer, useTestServer } from '../testing/harness.js';

const PHONE = '+79991234567';

describe('control API', () => {
  const t = useTestServer();

  const channels = () => t.request('GET', '/v1/auth/otp/channels');

  describe('failures', () => {
    it.each([
      ['for the next 2 calls', { times: 2 }, [503, 503, 200, 200]],
      ['until cleared', {}, [503, 503, 503, 503]],
    ])('fails matching calls %s', async (_case, extra, statuses) => {
      const planned = await t.control('POST', 'failures', {
        method: 'GET',
        path: '/v1/auth/otp/channels',
        status: 503,
        error: { code: 'internal', message: 'planned outage' },
        ...extra,
      });
      expect(planned.status).toBe(200);
      const seen: number[] = [];
      for (const _ of statuses) seen.push((await channels()).status);
      expect(seen).toEqual(statuses);
    });

    it('answers the planned error body, and stops once cleared', async () => {
      await t.control('POST', 'failures', {
        path: '/v1/auth/otp/*',
        status: 429,
        error: { code: 'rate_limited', message: 'slow down', retryAfterSec: 7 },
      });
      const answer = await t.request('POST', '/v1/auth/otp/request', {
        body: { phone: PHONE, deviceId: DEVICE.deviceId },
      });
      expect(errorOf(answer)).toEqual({ status: 429, code: 'rate_limited', retryAfterSec: 7 });
      expect(t.logLines.some((line) => line.startsWith('[otp]'))).toBe(false);

      expect((await t.control('DELETE', 'failures')).status).toBe(204);
      expect((await channels()).status).toBe(200);
    });

    it.each([
      ['another method', { method: 'POST', path: '/v1/auth/otp/channels' }, 200],
      ['another path', { path: '/v1/me' }, 200],
      ['any method on a deeper wildcard', { path: '/v1/**' }, 500],
      ['a path parameter', { path: '/v1/auth/{area}/channels' }, 500],
    ])('matches a rule for %s only when it applies', async (_case, rule, status) => {
      await t.control('POST', 'failures', { ...rule, status: 500 });
      expect((await channels()).status).toBe(status);
    });

    it('can answer a body that is not an error body, like a proxy’s page', async () => {
      await t.control('POST', 'failures', {
        path: '/v1/app/config',
        status: 502,
        raw: { text: '<html>bad gateway</html>' },
      });
      const response = await fetch(`${t.server.url}/v1/app/config`);
      expect(response.status).toBe(502);
      expect(response.headers.get('content-type')).toBe('text/html');
      expect(await response.text()).toBe('<html>bad gateway</html>');
    });

    it('can cut the connection instead of answering', async () => {
      await t.control('POST', 'failures', { path: '/v1/app/config', drop: true, times: 1 });
      await expect(fetch(`${t.server.url}/v1/app/config`)).rejects.toThrow();
      expect((await t.request('GET', '/v1/app/config')).status).toBe(200);
    });

    it('can refuse the socket upgrade', async () => {
      await t.control('POST', 'failures', { method: 'GET', path: '/v1/ws', status: 503, times: 1 });
      await expect(t.openSocket()).rejects.toThrow(/503/);
      (await t.openSocket()).close();
    });

    it.each([
      [
        'an error code outside the contract',
        { path: '/v1/me', status: 500, error: { code: 'teapot', message: 'x' } },
      ],
      ['a success status', { path: '/v1/me', status: 200 }],
      ['a path without a leading slash', { path: 'v1/me', status: 500 }],
    ])('refuses to plan %s', async (_case, rule) => {
      expect(errorOf(await t.control('POST', 'failures', rule))).toMatchObject({
        status: 400,
        code: 'validation_failed',
      });
    });
  });

  it('holds an answer back for the planned delay', async () => {
    await t.control('POST', 'delays', { path: '/v1/app/config', ms: 150, times: 1 });
    const started = performance.now();
    expect((await t.request('GET', '/v1/app/config')).status).toBe(200);
    expect(performance.now() - started).toBeGreaterThanOrEqual(145);

    // Planned once, it is used up: nothing holds the next call.
    expect((await t.control('GET', 'delays')).body).toEqual({ delays: [] });
  });

  it.each([
    [false, 'the answer only', 'Later'],
    [true, 'the request before it is served', 'Before'],
  ])(
    'a held delay planned with beforeServing %s holds %s until released',
    async (beforeServing, _what, seen) => {
      const { tokens } = await t.signIn(PHONE);
      const token = tokens.accessToken;
      await t.request('PATCH', '/v1/me', { token, body: { displayName: 'Before' } });
      await t.control('POST', 'delays', {
        method: 'PATCH',
        path: '/v1/me',
        held: true,
        beforeServing,
        times: 1,
      });
      let answered = false;
      const change = t.request('PATCH', '/v1/me', { token, body: { displayName: 'Later' } });
      void change.then(() => (answered = true));
      const held = async () => (await t.control('GET', 'delays/held')).body;
      await expect.poll(held).toEqual({ held: [{ method: 'PATCH', path: '/v1/me' }] });
      // Planned once, it is used up: the name is read past it.
      expect((await t.control('GET', 'delays')).body).toEqual({ delays: [] });
      const name = async () =>
        ((await t.request('GET', '/v1/me', { token })).body as { displayName: string }).displayName;
      await expect.poll(name).toBe(seen);
      expect(answered).toBe(false);

      expect((await t.control('POST', 'delays/held/release')).body).toEqual({ released: 1 });
      expect((await change).status).toBe(200);
      expect(await name()).toBe('Later');
      expect(await held()).toEqual({ held: [] });
    },
  );

  it('a reset lets held requests go on', async () => {
    await t.control('POST', 'delays', { path: '/v1/app/config', held: true });
    const config = t.request('GET', '/v1/app/config');
    await expect
      .poll(async () => (await t.control('GET', 'delays/held')).body)
      .toEqual({ held: [{ method: 'GET', path: '/v1/app/config' }] });
    await t.control('POST', 'reset');
    expect((await config).status).toBe(200);
    expect((await t.control('GET', 'delays/held')).body).toEqual({ held: [] });
  });

  it.each([
    ['neither a time nor held', { path: '/v1/me' }],
    ['both a time and held', { path: '/v1/me', ms: 10, held: true }],
  ])('refuses to plan a delay with %s', async (_case, rule) => {
    expect(errorOf(await t.control('POST', 'delays', rule))).toMatchObject({
      status: 400,
      code: 'validation_failed',
    });
  });

  it('logs requests without bodies, tokens or codes, and leaves its own calls out', async () => {
    const { tokens } = await t.signIn(PHONE);
    await t.request('GET', '/v1/me', { token: tokens.accessToken });
    await t.request('GET', '/v1/nothing-here');
    const { requests } = (await t.control('GET', 'log')).body as {
      requests: Record<string, unknown>[];
    };

    expect(requests.map((entry) => [entry.method, entry.path, entry.status])).toEqual([
      ['POST', '/v1/auth/otp/request', 200],
      ['POST', '/v1/auth/otp/verify', 200],
      ['GET', '/v1/me', 200],
      ['GET', '/v1/nothing-here', 404],
    ]);
    expect(requests[0]?.time).toBe(new Date(t.clock.now()).toISOString());
    const text = JSON.stringify(requests);
    for (const secret of [tokens.accessToken, tokens.refreshToken, t.codeFromLog(PHONE)])
      expect(text).not.toContain(secret);

    await t.control('DELETE', 'log');
    expect((await t.control('GET', 'log')).body).toEqual({ requests: [] });
  });

  it('gives the last code sent to a phone, and 404 for a phone that got none', async () => {
    const { requestId } = await t.requestCode(PHONE);
    const answer = await t.control('GET', `otp?phone=${encodeURIComponent(PHONE)}`);
    expect(answer.body).toMatchObject({ phone: PHONE, requestId, code: t.codeFromLog(PHONE) });
    expect((await t.control('GET', `otp?phone=${encodeURIComponent('+79161234567')}`)).status).toBe(
      404,
    );
  });

  it('creates a signed-in user in one step', async () => {
    const created = await t.control('POST', 'users', {
      phone: PHONE,
      displayName: 'Ann',
      username: 'ann_test',
      session: true,
    });
    const { user, session } = created.body as {
      user: { id: string };
      session: { tokens: { accessToken: string } };
    };
    const me = await t.request('GET', '/v1/me', { token: session.tokens.accessToken });
    expect(me.body).toMatchObject({ id: user.id, displayName: 'Ann', username: 'ann_test' });
  });

  describe('sockets', () => {
    async function connectedUser() {
      const { tokens, user } = await t.signIn(PHONE);
      return { user, socket: await t.authedSocket(tokens.accessToken) };
    }

    it('pushes a frame to a user’s sockets', async () => {
      const { user, socket } = await connectedUser();
      const frame = { type: 'chat.updated', chatId: '0190d4c2-0000-7000-8000-000000000001' };
      const pushed = await t.control('POST', 'sockets/push', { userId: user.id, frame });
      expect(pushed.body).toEqual({ delivered: 1 });
      expect(await socket.next()).toEqual(frame);
      socket.close();
    });

    it('refuses to push a frame that breaks the contract', async () => {
      const { user, socket } = await connectedUser();
      const pushed = await t.control('POST', 'sockets/push', {
        userId: user.id,
        frame: { type: 'chat.updated', chatId: 'nope' },
      });
      expect(errorOf(pushed)).toMatchObject({ status: 400, code: 'validation_failed' });
      socket.close();
    });

    it.each([
      [
        'a user’s sockets with a code',
        (userId: string) => ({ userId, code: 4000, reason: 'bye' }),
        4000,
      ],
      ['every socket with a code', () => ({ code: WS_CLOSE.unauthorized }), WS_CLOSE.unauthorized],
      [
        'a user’s sockets without a close frame',
        (userId: string) => ({ userId, terminate: true }),
        1006,
      ],
    ])('closes %s', async (_case, body, code) => {
      const { user, socket } = await connectedUser();
      const closed = await t.control('POST', 'sockets/close', body(user.id));
      expect(closed.body).toEqual({ closed: 1 });
      expect((await socket.closed).code).toBe(code);
    });

    it('lists the authenticated sockets', async () => {
      const { user, socket } = await connectedUser();
      const listed = await t.control('GET', 'sockets');
      expect(listed.body).toMatchObject({ authenticated: [{ userId: user.id }], total: 1 });
      socket.close();
    });
  });

  it('replaces the app configuration and pushes it to connected clients', async () => {
    const { tokens } = await t.signIn(PHONE);
    const socket = await t.authedSocket(tokens.accessToken);
    const current = appConfigSchema.parse((await t.request('GET', '/v1/app/config')).body);
    const config = {
      ...current,
      minVersion: '0.3.1',
      announcement: { id: 'a1', text: 'Maintenance tonight', level: 'warning', link: null },
    };
    expect((await t.control('PUT', 'app-config', config)).status).toBe(200);
    expect((await t.request('GET', '/v1/app/config')).body).toEqual(config);
    expect(await socket.next()).toEqual({ type: 'app.config', config });

    const { android: _dropped, ...downloads } = config.downloads;
    expect((await t.control('PUT', 'app-config', { ...config, downloads })).status).toBe(400);
    socket.close();
  });

  it('sets which delivery channels are offered', async () => {
    await t.control('PUT', 'otp-channels', { telegram: false, sms: true });
    expect((await channels()).body).toEqual({ telegram: false, sms: true });
  });

  it('sets the channel the code answer names and the waits before a resend', async () => {
    const ask = (channel: string) =>
      t.request('POST', '/v1/auth/otp/request', {
        body: { phone: PHONE, deviceId: DEVICE.deviceId, channel },
      });
    const first = await ask('telegram');
    expect(first.body).toMatchObject({ channel: 'console', resendAfterSec: 60 });
    expect(errorOf(await ask('sms'))).toMatchObject({ code: 'otp_resend_too_early' });

    await t.control('PUT', 'otp-delivery', {
      channel: 'asked',
      resendAfterSec: 5,
      resendIntervalSec: 0,
    });
    for (const [asked, named] of [
      ['telegram', 'telegram'],
      ['sms', 'sms'],
      ['auto', 'sms'],
    ]) {
      expect((await ask(asked!)).body).toMatchObject({ channel: named, resendAfterSec: 5 });
    }
    expect((await t.control('PUT', 'otp-delivery', { channel: 'mail' })).status).toBe(400);
  });

  it('moves the manual clock', async () => {
    const advanced = await t.control('POST', 'clock', { advanceMs: 90_000 });
    expect(advanced.body).toEqual({ now: new Date(t.clock.now()).toISOString(), manual: true });
    const set = await t.control('POST', 'clock', { set: '2030-01-01T00:00:00Z' });
    expect(set.body).toMatchObject({ now: '2030-01-01T00:00:00.000Z' });
  });

  it('revokes a session, as another device would', async () => {
    const { tokens } = await t.signIn(PHONE);
    const socket = await t.authedSocket(tokens.accessToken);
    const listed = (await t.control('GET', 'sockets')).body as {
      authenticated: { sessionId: string }[];
    };
    expect(
      (await t.control('POST', `sessions/${listed.authenticated[0]?.sessionId}/revoke`)).status,
    ).toBe(204);
    expect((await socket.closed).code).toBe(WS_CLOSE.sessionRevoked);
  });

  it('resets the state: users, sessions, sockets and planned failures are gone', async () => {
    const { tokens } = await t.signIn(PHONE);
    const socket = await t.authedSocket(tokens.accessToken);
    await t.control('POST', 'failures', { path: '/v1/me', status: 500 });

    expect((await t.control('POST', 'reset')).status).toBe(204);
    expect((await socket.closed).code).toBe(1012);
    expect(errorOf(await t.request('GET', '/v1/me', { token: tokens.accessToken })).code).toBe(
      'unauthorized',
    );
    expect((await t.signIn(PHONE)).isNewUser).toBe(true);
  });
});

describe('control API when off', () => {
  it.each([
    ['GET', 'log'],
    ['POST', 'reset'],
  ])('answers 404 to %s /__control/%s', async (method, path) => {
    const server = new TestServer();
    await server.start({ control: false });
    try {
      expect(errorOf(await server.control(method, path))).toMatchObject({
        status: 404,
        code: 'not_found',
      });
    } finally {
      await server.stop();
    }
  });

  it('cannot move the system clock', async () => {
    const server = new TestServer();
    await server.start({ clock: systemClock });
    try {
      expect(errorOf(await server.control('POST', 'clock', { advanceMs: 1 }))).toMatchObject({
        status: 409,
        code: 'conflict',
      });
    } finally {
      await server.stop();
    }
  });
});
