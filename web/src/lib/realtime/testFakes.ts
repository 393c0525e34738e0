// Test stand-ins for the realtime client's surroundings: a hand-moved clock and a scripted
// platform socket. Used by the tests only.
import type { Message, ServerEvent } from '@kelo/shared';
import type { SocketConnection, SocketHandlers } from '../../platform/types';
import { ME, MESSAGE } from '../../testing/fixtures';
import type { TimerHandle, Timers } from './timers';

interface Timer {
  at: number;
  every: number | null;
  run: () => void;
}

/** Timers that fire only when the test moves time with `advance`. */
export class ManualTimers implements Timers {
  now = 0;
  private readonly timers = new Map<number, Timer>();
  private nextId = 1;

  setTimeout(run: () => void, ms: number): TimerHandle {
    return this.add({ at: this.now + ms, every: null, run });
  }

  setInterval(run: () => void, ms: number): TimerHandle {
    return this.add({ at: this.now + ms, every: ms, run });
  }

  clearTimeout(handle: TimerHandle): void {
    this.timers.delete(handle as number);
  }

  clearInterval(handle: TimerHandle): void {
    this.timers.delete(handle as number);
  }

  /** Runs every timer due within `ms`, in time order. */
  advance(ms: number): void {
    const end = this.now + ms;
    for (;;) {
      const due = [...this.timers.entries()]
        .filter(([, timer]) => timer.at <= end)
        .sort(([, a], [, b]) => a.at - b.at)[0];
      if (!due) break;
      const [id, timer] = due;
      this.now = timer.at;
      if (timer.every === null) this.timers.delete(id);
      else timer.at += timer.every;
      timer.run();
    }
    this.now = end;
  }

  /** Milliseconds until the earliest one-shot timer, or null when none is set. */
  nextTimeout(): number | null {
    const ats = [...this.timers.values()].filter((t) => t.every === null).map((t) => t.at);
    return ats.length === 0 ? null : Math.min(...ats) - this.now;
  }

  private add(timer: Timer): number {
    const id = this.nextId++;
    this.timers.set(id, timer);
    return id;
  }
}

/** One `connectSocket` call: the test decides when and how it answers and what the server says. */
export class FakeSocket {
  readonly sent: string[] = [];
  closeCalls = 0;
  answered = false;
  private settle!: { resolve: (c: SocketConnection) => void; reject: (e: unknown) => void };
  readonly promise: Promise<SocketConnection>;

  constructor(
    readonly url: string,
    readonly handlers: SocketHandlers,
  ) {
    this.promise = new Promise((resolve, reject) => {
      this.settle = { resolve, reject };
    });
  }

  /** `connectSocket` answers with an open connection. */
  answer(): void {
    this.answered = true;
    this.settle.resolve({
      send: (data) => this.sent.push(data),
      close: () => {
        this.closeCalls += 1;
      },
    });
  }

  refuse(message = 'websocket connection failed'): void {
    this.settle.reject(new Error(message));
  }

  frames(): unknown[] {
    return this.sent.map((text) => JSON.parse(text) as unknown);
  }

  /** Any JSON value: frames that break the contract are sent as they are. */
  receive(frame: ServerEvent | object): void {
    this.handlers.onMessage(JSON.stringify(frame));
  }

  receiveText(text: string): void {
    this.handlers.onMessage(text);
  }

  serverClose(code: number, reason = ''): void {
    this.handlers.onClose(code, reason);
  }
}

export class FakeSocketPlatform {
  readonly sockets: FakeSocket[] = [];

  readonly connectSocket = (url: string, handlers: SocketHandlers): Promise<SocketConnection> => {
    const socket = new FakeSocket(url, handlers);
    this.sockets.push(socket);
    return socket.promise;
  };

  last(): FakeSocket {
    const socket = this.sockets.at(-1);
    if (!socket) throw new Error('no socket was asked for');
    return socket;
  }
}

/** Lets every promise callback that is ready run. */
export async function settle(): Promise<void> {
  for (let i = 0; i < 20; i += 1) await Promise.resolve();
}

export const USER_ID = ME.id;
export const SESSION_ID = '0191f3a2-7c1e-7a10-8b2c-3d4e5f600001';
export const CHAT_ID = '0191f3a2-7c1e-7a10-8b2c-3d4e5f60c001';

/** A stored message as the server answers a send of `clientMsgId`. */
export function serverMessage(clientMsgId: string, body = 'hello', chatId = CHAT_ID): Message {
  return {
    ...MESSAGE,
    id: `0191f3a2-7c1e-7a10-9b2c-${clientMsgId.slice(-12)}`,
    chatId,
    senderId: USER_ID,
    clientMsgId,
    body,
    createdAt: '2026-01-15T09:00:00.000Z',
  };
}
