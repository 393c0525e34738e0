// Outbox throughput against the devserver over the socket, beside a bare send-and-ack loop on a
// socket of its own in the same run. The ratio of the two is the figure; everything runs on
// loopback. Run by hand: npx tsx bench/outbox/run.ts [messages] [rounds]
import 'fake-indexeddb/auto';
import type { AuthTokens } from '@kelo/shared';
import { IDBFactory } from 'fake-indexeddb';
import { WebSocket } from 'ws';
import { LocalDb } from '../../web/src/lib/db';
import type { OutboxItem } from '../../web/src/lib/db';
import { createOutboxStore, Outbox } from '../../web/src/lib/outbox';
import { RealtimeClient } from '../../web/src/lib/realtime';
import { ControlClient } from '../../devserver/src/testing/controlClient';
import { startDevserverProcess } from '../../devserver/src/testing/process';
import { connectSocket } from './nodeSocket';

const MESSAGES = Number(process.argv[2] ?? 1000);
const ROUNDS = Number(process.argv[3] ?? 3);

interface Scene {
  wsUrl: string;
  chatId: string;
  tokens: AuthTokens;
}

async function arrange(server: ControlClient): Promise<Scene> {
  const anna = await server.createAccount('+79990000001', 'bench_anna');
  const boris = await server.createAccount('+79990000002', 'bench_boris');
  return {
    wsUrl: `${server.url.replace(/^http/, 'ws')}/v1/ws`,
    chatId: await server.createChat([anna.userId, boris.userId]),
    tokens: anna.tokens,
  };
}

/** The floor: one socket, each `message.send` waits for its `ack` before the next goes. */
async function bareLoop(scene: Scene): Promise<number> {
  const socket = new WebSocket(scene.wsUrl);
  await new Promise((resolve, reject) => {
    socket.once('open', resolve);
    socket.once('error', reject);
  });
  let waiting: ((frame: { type: string }) => void) | null = null;
  socket.on('message', (data: Buffer) => waiting?.(JSON.parse(data.toString('utf8')) as never));
  const next = () => new Promise<{ type: string }>((resolve) => (waiting = resolve));
  socket.send(JSON.stringify({ type: 'auth', accessToken: scene.tokens.accessToken }));
  if ((await next()).type !== 'auth.ok') throw new Error('the bare socket was not accepted');

  const started = performance.now();
  for (let i = 0; i < MESSAGES; i += 1) {
    const answer = next();
    const message = { clientMsgId: crypto.randomUUID(), body: `bare ${i}`, attachmentIds: [] };
    socket.send(JSON.stringify({ type: 'message.send', chatId: scene.chatId, message }));
    if ((await answer).type !== 'ack') throw new Error('a bare send was not acknowledged');
  }
  const elapsed = performance.now() - started;
  socket.close();
  return (MESSAGES / elapsed) * 1000;
}

/** The outbox: the same number of queued messages, flushed over the realtime client. */
async function outboxFlush(scene: Scene): Promise<number> {
  const db = new LocalDb({ factory: new IDBFactory() });
  const store = createOutboxStore();
  let online!: () => void;
  const isOnline = new Promise<void>((resolve) => (online = resolve));
  const realtime = new RealtimeClient({
    url: scene.wsUrl,
    platform: { connectSocket },
    getToken: () => Promise.resolve(scene.tokens.accessToken),
    onEvent: () => {},
    onStatus: (status) => {
      if (status === 'online') online();
    },
    onAuthFailure: () => {
      throw new Error('the outbox socket was refused');
    },
  });
  const outbox = new Outbox({
    db,
    store,
    realtime,
    api: {
      chats: { send: () => Promise.reject(new Error('the bench sends over the socket only')) },
    },
  });
  const base = Date.now();
  for (let i = 0; i < MESSAGES; i += 1) {
    const item: OutboxItem = {
      clientMsgId: crypto.randomUUID(),
      chatId: scene.chatId,
      body: `queued ${i}`,
      createdAt: new Date(base + i).toISOString(),
      status: 'pending',
    };
    await db.outbox.put(item);
  }
  store.getState().load(await db.outbox.all());
  realtime.start();
  await isOnline;

  const started = performance.now();
  await outbox.flush();
  const elapsed = performance.now() - started;
  const left = store.getState().items.length + (await db.outbox.all()).length;
  realtime.stop();
  await db.close();
  if (left !== 0) throw new Error(`${left} messages were left in the outbox`);
  return (MESSAGES / elapsed) * 1000;
}

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)] ?? 0;
}

async function main(): Promise<void> {
  // In a process of its own, so the server's work does not share the measured event loop.
  const devserver = await startDevserverProcess();
  try {
    const scene = await arrange(new ControlClient(devserver.url));
    // One unmeasured round of each warms up the server and the code paths.
    await bareLoop(scene);
    await outboxFlush(scene);
    const bare: number[] = [];
    const flushed: number[] = [];
    for (let round = 0; round < ROUNDS; round += 1) {
      bare.push(await bareLoop(scene));
      flushed.push(await outboxFlush(scene));
    }
    const fmt = (n: number) => n.toFixed(0).padStart(7);
    console.log(`messages per round: ${MESSAGES}, rounds: ${ROUNDS} (median shown)`);
    console.log(
      `bare send-and-ack loop: ${fmt(median(bare))} msg/s  [${bare.map((n) => n.toFixed(0)).join(', ')}]`,
    );
    console.log(
      `outbox flush:           ${fmt(median(flushed))} msg/s  [${flushed.map((n) => n.toFixed(0)).join(', ')}]`,
    );
    console.log(`bare / outbox:          ${(median(bare) / median(flushed)).toFixed(2)}×`);
  } finally {
    await devserver.stop();
  }
}

main().catch((failure: unknown) => {
  console.error(failure);
  process.exitCode = 1;
});
