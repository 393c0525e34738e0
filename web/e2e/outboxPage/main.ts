// Test page: wires the platform, the REST client, the session, the local database, the realtime
// client and the outbox the way the client core does (flush when online, an own message's echo
// acknowledges it), and hands them to the end-to-end tests as `window.keloOutbox`.
import type { Message, ServerEvent } from '@kelo/shared';
import { LocalDb } from '../../src/lib/db';
import { Outbox, useOutbox } from '../../src/lib/outbox';
import type { RealtimeStatus } from '../../src/lib/realtime';
import { RealtimeClient, useRealtime } from '../../src/lib/realtime';
import { WS_URL } from '../../src/lib/serverAddress';
import { publishTestPage, startClientCore } from '../support/testPage';
import { HeldClock } from './heldClock';

async function start() {
  const { platform, api, session, signOuts } = await startClientCore();
  const db = new LocalDb();
  // Both run on a clock the tests may hold, and the logs read it.
  const clock = new HeldClock();
  const statusLog: { status: RealtimeStatus; at: number }[] = [];
  const sendLog: { clientMsgId: string; at: number }[] = [];
  const events: ServerEvent[] = [];
  const sent: Message[] = [];
  let ownUserId: string | null = null;

  const realtime: RealtimeClient = new RealtimeClient({
    url: WS_URL,
    platform,
    timers: clock.timers('realtime'),
    getToken: () => session.getAccessToken(),
    onEvent: (event) => {
      events.push(event);
      if (event.type === 'auth.ok') ownUserId = event.userId;
      if (event.type === 'message.new' && event.message.senderId === ownUserId) {
        outbox.acknowledge(event.message.clientMsgId);
      }
    },
    onStatus: (status) => {
      useRealtime.getState().setStatus(status);
      statusLog.push({ status, at: clock.now() });
      if (status === 'online') void outbox.flush().catch(() => {});
    },
    onAuthFailure: () => signOuts.push('session_revoked'),
  });
  // Tests that wait for a lost ack shorten its limit.
  let ackTimeoutMs: number | undefined;
  const outbox: Outbox = new Outbox({
    db,
    api,
    timers: clock.timers('outbox'),
    realtime: {
      current: () => realtime.current(),
      sendMessage: (chat, body) => {
        sendLog.push({ clientMsgId: body.clientMsgId, at: clock.now() });
        return realtime.sendMessage(chat, body, ackTimeoutMs);
      },
    },
    onSent: (message) => {
      sent.push(message);
    },
  });

  return {
    platform,
    api,
    session,
    db,
    realtime,
    outbox,
    signOuts,
    clock,
    statusLog,
    sendLog,
    events,
    sent,
    items: () => useOutbox.getState().items,
    setAckTimeoutMs: (ms: number) => {
      ackTimeoutMs = ms;
    },
    stored: () => db.outbox.all(),
  };
}

export type OutboxHarness = Awaited<ReturnType<typeof start>>;

declare global {
  interface Window {
    keloOutbox?: OutboxHarness;
    keloOutboxStartFailure?: string;
  }
}

publishTestPage('keloOutbox', start);
