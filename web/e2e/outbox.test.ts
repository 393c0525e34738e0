// The outbox and the realtime client in Chromium against the devserver: offline queueing across
// a reload, the failure classes of a delivery, and the socket's close codes.
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, inject, it } from 'vitest';
import { ControlClient, type ControlAccount } from '../../devserver/src/testing/controlClient';
import { adoptSession, chatRecord, serveOutboxPage, waitForStatus } from './outboxSupport';
import { launchChromium, loopbackOnly, openTestPage, waitForTestPage } from './support/browser';
import { attachDesktopHost } from './support/desktopHost';
import type { HostStandIn } from './support/hostStandIn';
import type { ServedPage } from './support/servePage';
import { freshPair } from './support/accounts';
import { scaledMs } from '../../scripts/test-scale.mjs';

const server = new ControlClient(inject('apiUrl'));

let browser: Browser;
let served: ServedPage;
let context: BrowserContext;
let page: Page;
let anna: ControlAccount;
let chatId: string;

beforeAll(async () => {
  browser = await launchChromium();
  served = await serveOutboxPage(inject('apiUrl'));
});

afterAll(async () => {
  await browser?.close();
  await served?.stop();
});

/** A fresh server with Anna and Boris in one chat, and a page signed in as Anna. */
async function arrange(setUp?: (context: BrowserContext) => Promise<void>): Promise<void> {
  const pair = await freshPair(server);
  ({ anna } = pair);
  chatId = await server.createChat([anna.userId, pair.boris.userId]);
  context = await browser.newContext();
  await loopbackOnly(context);
  await setUp?.(context);
  page = await context.newPage();
  await openTestPage(page, served.url, 'keloOutbox');
  await adoptSession(page, anna);
}

afterEach(async () => {
  await context?.close();
  expect(await server.bugs()).toEqual([]);
});

const enqueue = (texts: string[], chat = chatId) =>
  page.evaluate(
    async ({ texts, chat }) => {
      const ids: string[] = [];
      for (const text of texts)
        ids.push((await window.keloOutbox!.outbox.enqueue(chat, text)).clientMsgId);
      return ids;
    },
    { texts, chat },
  );

const outboxItems = () =>
  page.evaluate(() =>
    window
      .keloOutbox!.items()
      .map(({ clientMsgId, status, error }) => ({ clientMsgId, status, error })),
  );

/** Waits until no message is being delivered and the queue looks as `check` wants. */
async function waitForQueue(check: (statuses: string[]) => boolean): Promise<void> {
  await expect
    .poll(
      async () => {
        const statuses = (await outboxItems()).map((item) => item.status);
        return !statuses.includes('sending') && check(statuses);
      },
      { timeout: scaledMs(15_000) },
    )
    .toBe(true);
}

async function sendRequests(): Promise<number[]> {
  const { requests } = (await server.control('GET', 'log')) as {
    requests: { method: string; path: string; status: number }[];
  };
  return requests
    .filter((entry) => entry.method === 'POST' && entry.path === `/v1/chats/${chatId}/messages`)
    .map((entry) => entry.status);
}

const startRealtime = () => page.evaluate(() => window.keloOutbox!.realtime.start());

/** Stops the page's clock: its timers run from now on only as `advance` moves it. */
const holdClock = () => page.evaluate(() => window.keloOutbox!.clock.hold());
const advance = (ms: number) => page.evaluate((by) => window.keloOutbox!.clock.advance(by), ms);
/** Waits until the outbox has set a timer: a deferred pass. */
const deferred = () =>
  expect.poll(() => page.evaluate(() => window.keloOutbox!.clock.waiting('outbox'))).toBe(1);
const sentIds = () =>
  page.evaluate(() => window.keloOutbox!.sendLog.map((send) => send.clientMsgId));

describe('the outbox', () => {
  beforeEach(async () => {
    await arrange();
  });

  it('delivers messages queued offline once, in order, after a reload and the server’s return', async () => {
    // Every request and socket upgrade is cut, as if the server were gone.
    await server.control('POST', 'failures', { path: '/v1/**', drop: true });
    const queued = await enqueue(['one', 'two', 'three']);
    await waitForQueue((statuses) => statuses.length === 3);
    expect((await outboxItems()).map((item) => item.status)).toEqual([
      'pending',
      'pending',
      'pending',
    ]);

    await page.reload();
    await waitForTestPage(page, 'keloOutbox');
    await page.evaluate(async () => {
      const kelo = window.keloOutbox!;
      kelo.realtime.start();
      await kelo.outbox.restore();
    });
    await waitForQueue((statuses) => statuses.length === 3);
    expect((await outboxItems()).map((item) => item.clientMsgId)).toEqual(queued);

    await server.control('DELETE', 'failures');
    await waitForStatus(page, 'online', 20_000);
    await waitForQueue((statuses) => statuses.length === 0);

    const record = await chatRecord(server, chatId);
    expect(record.messages.map((m) => [m.clientMsgId, m.body, m.senderId])).toEqual([
      [queued[0], 'one', anna.userId],
      [queued[1], 'two', anna.userId],
      [queued[2], 'three', anna.userId],
    ]);
    expect(record.sends.map((send) => [send.clientMsgId, send.outcome])).toEqual(
      queued.map((id) => [id, 'stored']),
    );
    expect(await page.evaluate(() => window.keloOutbox!.stored())).toEqual([]);
  });

  it.each([
    ['a 403', 'failed', { status: 403, error: { code: 'forbidden', message: 'not allowed here' } }],
    ['a 503', 'pending', { status: 503 }],
    ['rate_limited', 'pending', { status: 429, error: { code: 'rate_limited', message: 'slow' } }],
  ])('over REST, %s on the first of two leaves it %s', async (_case, outcome, failure) => {
    await server.control('POST', 'failures', {
      method: 'POST',
      path: '/v1/chats/*/messages',
      times: 1,
      ...failure,
    });
    const [first, second] = await enqueue(['one', 'two']);
    if (outcome === 'failed') {
      await waitForQueue((statuses) => statuses.length === 1);
      expect(await outboxItems()).toEqual([
        { clientMsgId: first, status: 'failed', error: 'not allowed here' },
      ]);
      expect((await chatRecord(server, chatId)).messages.map((m) => m.clientMsgId)).toEqual([
        second,
      ]);
      expect(await sendRequests()).toEqual([403, 200]);
    } else {
      await waitForQueue(
        (statuses) => statuses.length === 2 && statuses.every((s) => s === 'pending'),
      );
      // The flush has ended: the second message waits for the next one. Without the socket no
      // deferred pass is set, so nothing else could send it; the pause gives a flush that went on
      // the time to show, and the right one cannot fail it.
      await page.waitForTimeout(300);
      expect(await sendRequests()).toEqual([failure.status]);
      expect((await chatRecord(server, chatId)).messages).toEqual([]);
    }
  });

  it.each([
    ['a refusal', 'failed', 'forbidden'],
    ['rate_limited', 'pending', 'rate_limited'],
  ])(
    'over the socket, an error frame with %s on the first of two leaves it %s',
    async (_case, outcome, code) => {
      await startRealtime();
      await waitForStatus(page, 'online');
      await server.control('POST', 'send-errors', {
        code,
        message: 'refused by the server',
        times: 1,
      });
      await holdClock();
      const [first, second] = await enqueue(['one', 'two']);
      if (outcome === 'failed') {
        await waitForQueue((statuses) => statuses.length === 1);
        expect(await outboxItems()).toEqual([
          { clientMsgId: first, status: 'failed', error: 'refused by the server' },
        ]);
        expect(
          (await chatRecord(server, chatId)).sends.map((s) => [s.clientMsgId, s.outcome]),
        ).toEqual([
          [first, 'refused'],
          [second, 'stored'],
        ]);
      } else {
        // Nothing else will flush on a live socket: a deferred pass after one back-off of 250 to
        // 500 ms sends both, with the same ids.
        await deferred();
        await advance(249);
        expect(await sentIds()).toEqual([first]);
        await advance(251);
        await waitForQueue((statuses) => statuses.length === 0);
        expect(await sentIds()).toEqual([first, first, second]);
        const { messages, sends } = await chatRecord(server, chatId);
        expect(messages.map((m) => m.clientMsgId)).toEqual([first, second]);
        expect(sends.map((s) => [s.clientMsgId, s.outcome])).toEqual([
          [first, 'refused'],
          [first, 'stored'],
          [second, 'stored'],
        ]);
      }
    },
  );

  it('neither keeps nor resends a message whose ack was lost: its own echo delivers it', async () => {
    await page.evaluate(() => window.keloOutbox!.setAckTimeoutMs(1_500));
    await startRealtime();
    await waitForStatus(page, 'online');
    await server.control('POST', 'acks/drop', { times: 1 });
    await holdClock();
    const [id] = await enqueue(['lost ack']);
    // The server's message.new reaches the sending socket too, and takes the message out.
    await waitForQueue((statuses) => statuses.length === 0);
    // The lost ack's time-out comes after the echo.
    await advance(1_500);
    expect(await outboxItems()).toEqual([]);
    expect(await page.evaluate(() => window.keloOutbox!.stored())).toEqual([]);
    await page.evaluate(() => window.keloOutbox!.outbox.flush());
    expect((await chatRecord(server, chatId)).sends.map((s) => [s.clientMsgId, s.outcome])).toEqual(
      [[id, 'stored']],
    );
  });

  it('delivers a send lost on a live socket within the back-off window, in order, without a reconnect', async () => {
    const ackTimeoutMs = 1_500;
    await page.evaluate((ms) => window.keloOutbox!.setAckTimeoutMs(ms), ackTimeoutMs);
    await startRealtime();
    await waitForStatus(page, 'online');
    const statusesBefore = (await page.evaluate(() => window.keloOutbox!.statusLog)).length;
    await server.control('POST', 'sends/drop', { times: 1 });
    await holdClock();
    const [first, second] = await enqueue(['lost on the way', 'behind it']);
    // The ack time-out, then one back-off of 250 to 500 ms.
    await expect.poll(sentIds).toEqual([first]);
    await advance(ackTimeoutMs - 1);
    expect((await outboxItems()).map((item) => item.status)).toEqual(['sending', 'pending']);
    await advance(1);
    await deferred();
    await advance(249);
    expect(await sentIds()).toEqual([first]);
    await advance(251);
    await waitForQueue((statuses) => statuses.length === 0);
    expect(await sentIds()).toEqual([first, first, second]);

    const { messages, sends } = await chatRecord(server, chatId);
    expect(messages.map((m) => m.clientMsgId)).toEqual([first, second]);
    expect(sends.map((s) => [s.clientMsgId, s.via, s.outcome])).toEqual([
      [first, 'realtime', 'lost'],
      [first, 'realtime', 'stored'],
      [second, 'realtime', 'stored'],
    ]);
    // The socket stayed up throughout.
    expect((await page.evaluate(() => window.keloOutbox!.statusLog)).length).toBe(statusesBefore);
  });
});

describe('the realtime connection', () => {
  beforeEach(async () => {
    await arrange();
    await startRealtime();
    await waitForStatus(page, 'online');
  });

  const statusLog = () => page.evaluate(() => window.keloOutbox!.statusLog);

  it('reconnects within the back-off window after a close with 4408', async () => {
    const before = (await statusLog()).length;
    const since = async () => (await statusLog()).slice(before).map((e) => e.status);
    await holdClock();
    await server.control('POST', 'sockets/close', { userId: anna.userId, code: 4408 });
    // The first back-off: 250 to 500 ms.
    await expect.poll(since).toEqual(['offline']);
    await advance(249);
    expect(await since()).toEqual(['offline']);
    // Past the window the reconnection begins; the socket's own round trips then run on the
    // machine's time, so it may be online already by the first look.
    await advance(251);
    await expect.poll(since).toEqual(['offline', 'connecting', 'online']);
  });

  it('signs out on a close with 4403 and does not reconnect', async () => {
    await server.control('POST', 'sockets/close', { userId: anna.userId, code: 4403 });
    await expect
      .poll(() => page.evaluate(() => window.keloOutbox!.signOuts))
      .toEqual(['session_revoked']);
    expect(await page.evaluate(() => window.keloOutbox!.realtime.current())).toBe('idle');
    // Past the longest back-off: a reconnection would have begun by now.
    await holdClock();
    await advance(30_000);
    expect((await statusLog()).at(-1)?.status).toBe('idle');
    await expect
      .poll(async () => ((await server.control('GET', 'sockets')) as { total: number }).total)
      .toBe(0);
  });
});

describe('the realtime connection on the desktop platform', () => {
  let host: HostStandIn;

  beforeEach(async () => {
    await arrange(async (context) => {
      host = await attachDesktopHost(context);
    });
  });

  const closedIds = () => host.called('ws_close').map((call) => call.args.id);

  it('closes a socket whose close came before ws_connect answered, and connects anew', async () => {
    // The server closes this socket (4400) before the host answers ws_connect.
    host.earlyFrame = 'not a frame';
    await startRealtime();
    await waitForStatus(page, 'online');
    expect(closedIds()).toEqual([1]);
    expect(host.called('ws_connect')).toHaveLength(2);
    const firstSends = host.called('ws_send').filter((call) => call.args.id === 1);
    expect(firstSends).toEqual([]);
  });

  it('frees the host socket after a close with 4408 and after stop', async () => {
    await startRealtime();
    await waitForStatus(page, 'online');
    await server.control('POST', 'sockets/close', { userId: anna.userId, code: 4408 });
    await expect.poll(closedIds).toEqual([1]);
    await waitForStatus(page, 'online');
    await page.evaluate(() => window.keloOutbox!.realtime.stop());
    await expect.poll(closedIds).toEqual([1, 2]);
  });
});
