// The client core through the page's real entry in Chromium against the devserver: start-up of a
// stored session, realtime events turned into cache changes, read marks, notifications, the
// resync after a time offline, queued messages across a reload, and a revoked session.
import type { Browser, Page } from 'playwright-core';
import { WebSocket } from 'ws';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, inject, it } from 'vitest';
import { openApp, restCalls, serveApp, waitForOnline, waitForSession } from './appSupport';
import type { AppPage } from './appSupport';
import { ControlClient, type ControlAccount } from '../../devserver/src/testing/controlClient';
import { chatRecord } from './outboxSupport';
import { launchChromium } from './support/browser';
import type { ServedPage } from './support/servePage';
import { freshPair } from './support/accounts';
import { scaledMs } from '../../scripts/test-scale.mjs';

const server = new ControlClient(inject('apiUrl'));
const apiUrl = inject('apiUrl');

let browser: Browser;
let served: ServedPage;
let opened: AppPage[] = [];
let sockets: WebSocket[] = [];
let anna: ControlAccount;
let boris: ControlAccount;
let chatId: string;

beforeAll(async () => {
  browser = await launchChromium();
  served = await serveApp(apiUrl);
});

afterAll(async () => {
  await browser?.close();
  await served?.stop();
});

beforeEach(async () => {
  ({ anna, boris } = await freshPair(server));
  chatId = await server.createChat([anna.userId, boris.userId]);
});

afterEach(async () => {
  for (const app of opened) await app.context.close();
  opened = [];
  for (const socket of sockets) socket.close();
  sockets = [];
  expect(await server.bugs()).toEqual([]);
});

async function open(who: ControlAccount, focused = true): Promise<AppPage> {
  const app = await openApp(browser, served.url, {
    refreshToken: who.tokens.refreshToken,
    focused,
  });
  opened.push(app);
  return app;
}

let sendCounter = 0;
/** Boris (or `who`) sends over REST, as another device would. */
async function sendAs(who: ControlAccount, body: string): Promise<{ id: string }> {
  sendCounter += 1;
  const clientMsgId = `0191f3a2-7c1e-7a10-9d00-${String(sendCounter).padStart(12, '0')}`;
  const response = await fetch(`${apiUrl}/v1/chats/${chatId}/messages`, {
    method: 'POST',
    headers: {
      'Content-Type': 'application/json',
      Authorization: `Bearer ${who.tokens.accessToken}`,
    },
    body: JSON.stringify({ clientMsgId, body }),
  });
  expect(response.status).toBe(200);
  return (await response.json()) as { id: string };
}

/** Opens the chat in the page and loads its history and the chat list, as the views would. */
async function openChat(page: Page): Promise<void> {
  await page.evaluate(async (id) => {
    const app = window.keloApp!;
    const { api, queryClient, e2ee } = app.services();
    const list = await api.chats.list();
    queryClient.setQueryData(app.keys.chats, list);
    const history = await api.chats.history(id, { limit: 50 });
    queryClient.setQueryData(app.keys.messages(id), {
      pages: [{ items: await e2ee.openAll(history.items), nextCursor: history.nextCursor }],
      pageParams: [null],
    });
    app.useUi.getState().openChat(id);
  }, chatId);
}

const chatEntry = (page: Page) =>
  page.evaluate((id) => {
    const app = window.keloApp!;
    const list = app.services().queryClient.getQueryData<{
      chats: { id: string; unreadCount: number; lastMessage: { body: string | null } | null }[];
    }>(app.keys.chats);
    return list?.chats.find((chat) => chat.id === id);
  }, chatId);

const loadedBodies = (page: Page) =>
  page.evaluate((id) => {
    const app = window.keloApp!;
    const history = app.services().queryClient.getQueryData<{
      pages: { items: { body: string | null }[] }[];
    }>(app.keys.messages(id));
    return history?.pages[0]?.items.map((item) => item.body) ?? [];
  }, chatId);

/** A socket of `who` opened from the test, collecting every frame the server sends it. */
async function listen(who: ControlAccount): Promise<{ type: string; [key: string]: unknown }[]> {
  const frames: { type: string; [key: string]: unknown }[] = [];
  const socket = new WebSocket(`${apiUrl.replace(/^http/, 'ws')}/v1/ws`);
  sockets.push(socket);
  socket.on('message', (data: Buffer) => {
    frames.push(JSON.parse(data.toString('utf8')) as { type: string });
  });
  await new Promise((resolve) => socket.once('open', resolve));
  socket.send(JSON.stringify({ type: 'auth', accessToken: who.tokens.accessToken }));
  await expect.poll(() => frames.some((frame) => frame.type === 'auth.ok')).toBe(true);
  return frames;
}

const receiptOf = async (reader: ControlAccount) => {
  const response = await fetch(`${apiUrl}/v1/chats/${chatId}/receipts`, {
    headers: { Authorization: `Bearer ${boris.tokens.accessToken}` },
  });
  const { receipts } = (await response.json()) as {
    receipts: { userId: string; lastDeliveredId: string | null; lastReadId: string | null }[];
  };
  return receipts.find((receipt) => receipt.userId === reader.userId);
};

describe('the client core in the page', () => {
  it('starts a stored session on every load with one refresh and the profile', async () => {
    const { page, host } = await open(anna);
    await waitForSession(page, 'ready');
    // The update checks start beside the bootstrap and fetch the configuration meanwhile.
    const session = restCalls(host).filter((call) => call !== 'GET /v1/app/config');
    expect(session.slice(0, 2)).toEqual(['POST /v1/auth/refresh', 'GET /v1/me']);
    expect(restCalls(host).filter((call) => call === 'POST /v1/auth/refresh')).toHaveLength(1);
    // The root view cross-fades into the messenger.
    await page.locator('[data-view="shell"]').waitFor();
    expect(await page.locator('[data-view]').count()).toBe(1);

    host.fetched.length = 0;
    await page.reload();
    await page.waitForFunction(() => window.keloApp !== undefined);
    await waitForSession(page, 'ready');
    expect(restCalls(host).filter((call) => call === 'POST /v1/auth/refresh')).toHaveLength(1);
    expect(restCalls(host)).toContain('GET /v1/me');
  });

  it('marks a message delivered and then read in the open chat that has the focus', async () => {
    const { page } = await open(anna);
    await waitForOnline(page);
    await openChat(page);
    const borisFrames = await listen(boris);
    const message = await sendAs(boris, 'привет');
    await expect
      .poll(() => borisFrames.filter((frame) => frame.type === 'receipt').length, {
        timeout: scaledMs(10_000),
      })
      .toBe(2);
    expect(borisFrames.filter((frame) => frame.type === 'receipt')).toEqual([
      expect.objectContaining({
        userId: anna.userId,
        lastDeliveredId: message.id,
        lastReadId: null,
      }),
      expect.objectContaining({ userId: anna.userId, lastReadId: message.id }),
    ]);
    expect(await chatEntry(page)).toMatchObject({ unreadCount: 0 });
    expect(await loadedBodies(page)).toEqual(['привет']);
  });

  it('counts the message unread and notifies when the window has no focus', async () => {
    const { page, host } = await open(anna, false);
    await waitForOnline(page);
    await openChat(page);
    const message = await sendAs(boris, 'ты тут?');
    await expect
      .poll(() => chatEntry(page), { timeout: scaledMs(10_000) })
      .toMatchObject({ unreadCount: 1 });
    await expect
      .poll(() => host.called('plugin:notification|notify').map((call) => call.args), {
        timeout: scaledMs(10_000),
      })
      .toEqual([{ options: { title: 'Test chat', body: 'ты тут?' } }]);
    await expect
      .poll(() => receiptOf(anna))
      .toMatchObject({ lastDeliveredId: message.id, lastReadId: null });
  });

  it('brings the open chat up to date after 150 messages arrived while it was offline', async () => {
    const { page } = await open(anna);
    await waitForOnline(page);
    await sendAs(boris, 'first');
    await openChat(page);
    // Only the socket is cut: the page hears nothing while Boris goes on writing.
    await server.control('POST', 'failures', { path: '/v1/ws', drop: true });
    await server.control('POST', 'sockets/close', { userId: anna.userId, terminate: true });
    await page.waitForFunction(() => window.keloApp?.useRealtime.getState().status !== 'online');
    for (let n = 1; n <= 150; n += 1) await sendAs(boris, `offline ${n}`);
    await server.control('DELETE', 'failures');
    await page.evaluate(() => window.keloApp!.services().realtime.reconnectNow());
    await waitForOnline(page);
    await expect
      .poll(async () => (await loadedBodies(page)).length, { timeout: scaledMs(15_000) })
      .toBe(151);
    const bodies = await loadedBodies(page);
    expect(bodies[0]).toBe('offline 150');
    expect(bodies.at(-1)).toBe('first');
  });

  it('delivers three messages queued offline once, in order, after a reload', async () => {
    const { page } = await open(anna);
    await waitForSession(page, 'ready');
    await server.control('POST', 'failures', { path: '/v1/**', drop: true });
    await server.control('POST', 'sockets/close', { userId: anna.userId, terminate: true });
    for (const text of ['one', 'two', 'three']) {
      await page.evaluate(
        ([id, body]) => window.keloApp!.services().outbox.enqueue(id!, body!),
        [chatId, text],
      );
    }
    await expect
      .poll(() => page.evaluate(() => window.keloApp!.useOutbox.getState().items.length))
      .toBe(3);

    // The page goes away with its queue; the server is back before the next load.
    await page.evaluate(() => window.keloApp!.services().realtime.stop());
    await server.control('DELETE', 'failures');
    await page.reload();
    await page.waitForFunction(() => window.keloApp !== undefined);
    await expect
      .poll(async () => (await chatRecord(server, chatId)).messages.map((m) => m.body), {
        timeout: scaledMs(15_000),
      })
      .toEqual(['one', 'two', 'three']);
    await expect
      .poll(() => page.evaluate(() => window.keloApp!.useOutbox.getState().items.length), {
        timeout: scaledMs(10_000),
      })
      .toBe(0);
    const stored = (await chatRecord(server, chatId)).sends.filter((s) => s.outcome === 'stored');
    expect(stored).toHaveLength(3);
  });

  it('seals for every device key in an encrypted chat; the peer reads it, both see one safety number', async () => {
    const created = (await server.control('POST', 'chats', {
      memberIds: [anna.userId, boris.userId],
      isE2ee: true,
    })) as { chat: { id: string } };
    chatId = created.chat.id;
    const annaApp = await open(anna);
    const borisApp = await open(boris);
    await waitForOnline(annaApp.page);
    await waitForOnline(borisApp.page);
    await openChat(borisApp.page);
    await openChat(annaApp.page);

    await annaApp.page.evaluate(
      (id) => window.keloApp!.services().outbox.enqueue(id, 'только для нас'),
      chatId,
    );
    await expect
      .poll(() => loadedBodies(borisApp.page), { timeout: scaledMs(15_000) })
      .toEqual(['только для нас']);
    const stored = (await server.control('GET', `chats/${chatId}`)) as {
      messages: { body: string | null; kind: string; envelopes: { recipientDeviceId: string }[] }[];
    };
    expect(stored.messages).toHaveLength(1);
    expect(stored.messages[0]).toMatchObject({ body: null, kind: 'encrypted' });
    const recipients = stored.messages[0]!.envelopes.map((e) => e.recipientDeviceId);
    expect(new Set(recipients).size).toBe(2);
    expect(recipients).toHaveLength(2);
    // The sender shows its own text too.
    await expect.poll(() => loadedBodies(annaApp.page)).toEqual(['только для нас']);

    const safety = (page: Page, me: ControlAccount, peer: ControlAccount) =>
      page.evaluate(
        ([id, own, other]) => window.keloApp!.services().e2ee.safetyNumberFor(id!, own!, other!),
        [chatId, me.userId, peer.userId],
      );
    const annaSees = await safety(annaApp.page, anna, boris);
    expect(annaSees).toMatch(/^\d{5}( \d{5}){5}$/);
    expect(await safety(borisApp.page, boris, anna)).toBe(annaSees);
  });

  it('signs out and forgets the refresh token when the server closes the socket with 4403', async () => {
    const { page, host } = await open(anna);
    await waitForOnline(page);
    await server.control('POST', 'sockets/close', { userId: anna.userId, code: 4403 });
    await waitForSession(page, 'signedOut');
    expect(await page.evaluate(() => window.keloApp!.useSession.getState().signedOutReason)).toBe(
      'session_revoked',
    );
    expect(host.secrets.has('refresh_token')).toBe(false);
    await page.locator('[data-view="auth"]').waitFor();
    expect(await page.locator('[data-view]').count()).toBe(1);
  });
});

// Two pages, reloads and a sign-in each: slow on a machine that runs other suites beside them.
const SLOW_CASE_MS = scaledMs(60_000);

describe('a sign-out nobody asked for', () => {
  const pageOutbox = (page: Page) =>
    page.evaluate(async () => {
      const { db } = window.keloApp!.services();
      return {
        stored: (await db.outbox.all()).map((item) => item.body),
        copies: (await db.decrypted.findNewest(() => true, 10)).map((copy) => copy.body),
      };
    });

  /** Signs in through the page's own REST client and hands the result to the client core. */
  async function signInOnPage(page: Page, phone: string): Promise<void> {
    const { requestId } = await page.evaluate(async (phone) => {
      const { deviceId } = await window.keloApp!.deviceInfo();
      return window.keloApp!.services().api.auth.requestOtp({ phone, deviceId });
    }, phone);
    const code = await server.lastCode(phone);
    await page.evaluate(
      async ({ requestId, phone, code }) => {
        const app = window.keloApp!;
        const result = await app.services().api.auth.verifyOtp({
          requestId,
          phone,
          code,
          device: await app.deviceInfo(),
        });
        if (!('tokens' in result)) throw new Error('a second factor was asked for');
        await app.services().completeSignIn(result);
      },
      { requestId, phone, code },
    );
  }

  const reloadApp = async (page: Page) => {
    await page.reload();
    await page.waitForFunction(() => window.keloApp !== undefined);
  };

  /**
   * Anna sent Boris one encrypted message and queued two more while the server took no sends;
   * then her refresh was slow and she reloaded twice: the dead page's refresh spent the stored
   * token, the live page presented it again and was refused it as reused. One more reload.
   */
  async function keptAfterSlowRefresh(): Promise<{ anna: AppPage; boris: AppPage }> {
    const created = (await server.control('POST', 'chats', {
      memberIds: [anna.userId, boris.userId],
      isE2ee: true,
    })) as { chat: { id: string } };
    chatId = created.chat.id;
    const borisApp = await open(boris);
    const annaApp = await open(anna);
    const { page, host } = annaApp;
    await waitForOnline(borisApp.page);
    await waitForOnline(page);
    await openChat(borisApp.page);
    await openChat(page);
    await page.evaluate((id) => window.keloApp!.services().outbox.enqueue(id, 'до выхода'), chatId);
    await expect
      .poll(() => loadedBodies(borisApp.page), { timeout: scaledMs(15_000) })
      .toEqual(['до выхода']);
    await expect.poll(async () => (await pageOutbox(page)).copies).toEqual(['до выхода']);

    // The server takes no sends from Anna now.
    await server.control('POST', 'failures', { path: '/v1/ws', drop: true });
    await server.control('POST', 'failures', {
      method: 'POST',
      path: '/v1/chats/*/messages',
      drop: true,
    });
    await server.control('POST', 'sockets/close', { userId: anna.userId, terminate: true });
    await page.waitForFunction(() => window.keloApp?.useRealtime.getState().status !== 'online');
    for (const text of ['первое', 'второе']) {
      await page.evaluate(
        ([id, body]) => window.keloApp!.services().outbox.enqueue(id!, body!),
        [chatId, text],
      );
    }
    await expect
      .poll(() =>
        page.evaluate(() =>
          window.keloApp!.useOutbox.getState().items.map((item) => [item.body, item.status]),
        ),
      )
      .toEqual([
        ['первое', 'pending'],
        ['второе', 'pending'],
      ]);

    await server.hold({ method: 'POST', path: '/v1/auth/refresh', times: 1 });
    const refreshes = () => restCalls(host).filter((call) => call === 'POST /v1/auth/refresh');
    const before = refreshes().length;
    await reloadApp(page);
    // The server has rotated the token once it holds the answer back.
    await expect.poll(() => server.held()).toEqual([{ method: 'POST', path: '/v1/auth/refresh' }]);
    expect(refreshes()).toHaveLength(before + 1);
    await reloadApp(page);
    await waitForSession(page, 'signedOut');
    // The dead page's answer comes only now, to nobody.
    await server.release();
    expect(await page.evaluate(() => window.keloApp!.useSession.getState().signedOutReason)).toBe(
      'refresh_reused',
    );
    expect([...host.secrets.keys()]).toEqual([]);
    expect(await pageOutbox(page)).toEqual({
      stored: ['первое', 'второе'],
      copies: ['до выхода'],
    });

    await server.control('DELETE', 'failures');
    await reloadApp(page);
    await waitForSession(page, 'signedOut');
    return { anna: annaApp, boris: borisApp };
  }

  const stored = async () =>
    (await chatRecord(server, chatId)).sends.filter((send) => send.outcome === 'stored');

  it(
    'signing in again as the same user sends the queue once, in order, and old messages still show',
    async () => {
      const { anna: annaApp, boris: borisApp } = await keptAfterSlowRefresh();
      const { page } = annaApp;
      expect(await stored()).toHaveLength(1);
      await signInOnPage(page, '+79991230001');
      await waitForSession(page, 'ready');
      await expect.poll(async () => (await stored()).length, { timeout: scaledMs(15_000) }).toBe(3);
      await expect.poll(async () => (await pageOutbox(page)).stored).toEqual([]);
      const { messages } = await chatRecord(server, chatId);
      expect(messages.map((m) => m.senderId)).toEqual([anna.userId, anna.userId, anna.userId]);
      expect(new Set((await stored()).map((send) => send.clientMsgId)).size).toBe(3);

      // The first opens from its plaintext copy (this device has a new key pair now); the queued
      // two were sealed for the devices of the moment they went, Boris's and the new one.
      await openChat(page);
      expect(await loadedBodies(page)).toEqual(['второе', 'первое', 'до выхода']);
      await expect
        .poll(() => loadedBodies(borisApp.page), { timeout: scaledMs(15_000) })
        .toEqual(['второе', 'первое', 'до выхода']);
    },
    SLOW_CASE_MS,
  );

  it(
    'another user signing in on the device sees none of it, and none of it is sent',
    async () => {
      const { anna: annaApp } = await keptAfterSlowRefresh();
      const { page } = annaApp;
      await signInOnPage(page, '+79991230002');
      await waitForSession(page, 'ready');
      await waitForOnline(page);
      expect(await pageOutbox(page)).toEqual({ stored: [], copies: [] });
      expect(await page.evaluate(() => window.keloApp!.useOutbox.getState().items)).toEqual([]);
      await openChat(page);
      // Boris's own device could read it; here nobody kept a copy for him.
      expect(await loadedBodies(page)).toEqual([null]);
      await page.evaluate(() => window.keloApp!.services().outbox.flush());
      expect(await stored()).toHaveLength(1);
    },
    SLOW_CASE_MS,
  );
});
