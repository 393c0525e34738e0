// The page's one realtime connection: opens the socket through the platform, authenticates it,
// keeps it alive with pings, matches acknowledgements to sent messages and reconnects with a
// back-off after every loss. It knows nothing of chats: valid server events go to `onEvent`.
import type { ClientEventInput, Message, SendMessageBodyInput, ServerEvent } from '@kelo/shared';
import { serverEventSchema, WS_CLOSE, WS_HEARTBEAT_MS } from '@kelo/shared';
import type { Platform, SocketConnection } from '../../platform/types';
import { ApiError } from '../apiError';
import type { RandomSource } from './backoff';
import { backoffDelay } from './backoff';
import type { RealtimeStatus } from './status';
import type { OnlineSignal, TimerHandle, Timers } from './timers';
import { systemTimers, windowOnlineSignal } from './timers';

/** How long a send waits for the server's `ack`. */
export const ACK_TIMEOUT_MS = 15_000;
/**
 * How long an attempt may stay neither online nor closed after the socket was asked for. The
 * host sets no limit on the TLS and WebSocket handshakes, so a stalled one would otherwise
 * leave the page "connecting" until a restart.
 */
export const HANDSHAKE_TIMEOUT_MS = 20_000;

export interface RealtimeOptions {
  url: string;
  platform: Pick<Platform, 'connectSocket'>;
  /** An access token, or none when the session is over; may fail. */
  getToken: () => Promise<string | null | undefined>;
  /** Every valid server event, after the client's own handling. */
  onEvent: (event: ServerEvent) => void;
  onStatus: (status: RealtimeStatus) => void;
  /** The session cannot continue (no token, or the server revoked it). */
  onAuthFailure: () => void;
  random?: RandomSource;
  timers?: Timers;
  onlineSignal?: OnlineSignal;
}

/** One connection attempt and the socket it obtains. */
interface Attempt {
  readonly epoch: number;
  connection: SocketConnection | null;
  /** The platform reported the close, possibly before `connectSocket` answered. */
  closeSeen: boolean;
  /** `close` was called on the connection; it is never called twice. */
  released: boolean;
  handshakeTimer: TimerHandle | null;
}

interface Waiter {
  resolve(message: Message): void;
  reject(error: ApiError): void;
  timer: TimerHandle;
}

export class RealtimeClient {
  private status: RealtimeStatus = 'idle';
  private stopped = true;
  /** Reconnections scheduled since the connection was last online or `reconnectNow`. */
  private attemptCount = 0;
  /**
   * Grows with every attempt, abandonment and stop. Work that resumes after an await goes on
   * only while its attempt still holds the epoch it started with.
   */
  private epoch = 0;
  private attempt: Attempt | null = null;
  private reconnectTimer: TimerHandle | null = null;
  private pingTimer: TimerHandle | null = null;
  private readonly pending = new Map<string, Set<Waiter>>();
  private stopListening: (() => void) | null = null;
  private readonly random: RandomSource;
  private readonly timers: Timers;
  private readonly onlineSignal: OnlineSignal;

  constructor(private readonly options: RealtimeOptions) {
    this.random = options.random ?? Math.random;
    this.timers = options.timers ?? systemTimers;
    this.onlineSignal = options.onlineSignal ?? windowOnlineSignal;
  }

  current(): RealtimeStatus {
    return this.status;
  }

  start(): void {
    if (!this.stopped) return;
    this.stopped = false;
    this.stopListening = this.onlineSignal(() => this.reconnectNow());
    void this.connect();
  }

  stop(): void {
    this.stopped = true;
    this.epoch += 1;
    this.stopListening?.();
    this.stopListening = null;
    this.cancelReconnect();
    this.teardown();
    this.setStatus('idle');
  }

  /** Also what the network's return triggers. Does nothing while connecting or online. */
  reconnectNow(): void {
    if (this.stopped || this.status === 'online' || this.status === 'connecting') return;
    this.cancelReconnect();
    this.attemptCount = 0;
    void this.connect();
  }

  /** Sends one frame while online; false (and nothing sent) otherwise. */
  send(event: ClientEventInput): boolean {
    const connection = this.attempt?.connection;
    if (this.status !== 'online' || !connection) return false;
    connection.send(JSON.stringify(event));
    return true;
  }

  /** Sends a message and waits for the server's `ack` (or an `error` naming it). */
  sendMessage(
    chatId: string,
    message: SendMessageBodyInput,
    timeoutMs = ACK_TIMEOUT_MS,
  ): Promise<Message> {
    if (!this.send({ type: 'message.send', chatId, message })) {
      return Promise.reject(ApiError.network('realtime is offline'));
    }
    const id = message.clientMsgId;
    return new Promise<Message>((resolve, reject) => {
      const waiter: Waiter = {
        resolve,
        reject,
        timer: this.timers.setTimeout(() => {
          if (this.forget(id, waiter)) reject(ApiError.network('ack timeout'));
        }, timeoutMs),
      };
      const waiters = this.pending.get(id) ?? new Set<Waiter>();
      waiters.add(waiter);
      this.pending.set(id, waiters);
    });
  }

  private async connect(): Promise<void> {
    if (this.stopped) return;
    // At most one connection: whatever attempt is left is abandoned before a new one begins.
    this.abandonAttempt();
    this.epoch += 1;
    const attempt: Attempt = {
      epoch: this.epoch,
      connection: null,
      closeSeen: false,
      released: false,
      handshakeTimer: null,
    };
    this.attempt = attempt;
    this.setStatus('connecting');

    let token: string | null | undefined;
    try {
      token = await this.options.getToken();
    } catch {
      if (this.isCurrent(attempt)) this.failAttempt();
      return;
    }
    if (!this.isCurrent(attempt)) return;
    if (!token) {
      this.stop();
      this.options.onAuthFailure();
      return;
    }

    attempt.handshakeTimer = this.timers.setTimeout(
      () => this.handshakeTimedOut(attempt),
      HANDSHAKE_TIMEOUT_MS,
    );
    let connection: SocketConnection;
    try {
      connection = await this.options.platform.connectSocket(this.options.url, {
        onMessage: (data) => {
          if (this.isCurrent(attempt)) this.handleFrame(attempt, data);
        },
        onClose: (code) => this.handleClose(attempt, code),
        onError: () => {
          // Only closes count; a failed write ends in a close as well.
        },
      });
    } catch {
      if (this.isCurrent(attempt)) this.failAttempt();
      return;
    }
    attempt.connection = connection;
    if (!this.isCurrent(attempt)) {
      // Abandoned while the socket was being opened (stop, time-out, or a close that came
      // before `connectSocket` answered): this late socket is closed and never used.
      this.release(attempt);
      return;
    }
    connection.send(JSON.stringify({ type: 'auth', accessToken: token }));
  }

  private handleFrame(attempt: Attempt, data: string): void {
    let parsed: unknown;
    try {
      parsed = JSON.parse(data);
    } catch {
      return;
    }
    const checked = serverEventSchema.safeParse(parsed);
    if (!checked.success) return;
    const event = checked.data;
    switch (event.type) {
      case 'auth.ok':
        this.wentOnline(attempt);
        break;
      case 'ack':
        this.settle(event.clientMsgId, (waiter) => waiter.resolve(event.message));
        break;
      case 'error':
        if (event.ref !== undefined) {
          // A refusal of the send, whatever its code; only `rate_limited` is retried later.
          const error = new ApiError(400, event.code, event.message);
          this.settle(event.ref, (waiter) => waiter.reject(error));
        }
        break;
      default:
        break;
    }
    try {
      this.options.onEvent(event);
    } catch (failure) {
      console.error('realtime event handler failed', failure);
    }
  }

  private wentOnline(attempt: Attempt): void {
    this.attemptCount = 0;
    this.clearHandshakeTimer(attempt);
    this.setStatus('online');
    this.stopPing();
    this.pingTimer = this.timers.setInterval(() => {
      this.send({ type: 'ping' });
    }, WS_HEARTBEAT_MS);
  }

  private handleClose(attempt: Attempt, code: number): void {
    if (attempt.closeSeen) return;
    attempt.closeSeen = true;
    if (!this.isCurrent(attempt)) {
      this.release(attempt);
      return;
    }
    this.teardown();
    if (this.stopped) return;
    if (code === WS_CLOSE.sessionRevoked) {
      this.stop();
      this.options.onAuthFailure();
    } else if (code === WS_CLOSE.unauthorized) {
      void this.reauthorize();
    } else {
      this.scheduleReconnect();
    }
  }

  /** After a 4401: reconnect while the session still yields a token, else end it. */
  private async reauthorize(): Promise<void> {
    const epoch = this.epoch;
    let token: string | null | undefined;
    try {
      token = await this.options.getToken();
    } catch {
      if (this.epoch === epoch && !this.stopped) this.scheduleReconnect();
      return;
    }
    if (this.epoch !== epoch || this.stopped) return;
    if (token) {
      this.scheduleReconnect();
    } else {
      this.stop();
      this.options.onAuthFailure();
    }
  }

  private handshakeTimedOut(attempt: Attempt): void {
    attempt.handshakeTimer = null;
    if (!this.isCurrent(attempt) || this.status === 'online') return;
    this.teardown();
    this.scheduleReconnect();
  }

  /** A failed token or socket request: the attempt ends and the back-off takes over. */
  private failAttempt(): void {
    this.abandonAttempt();
    this.scheduleReconnect();
  }

  private scheduleReconnect(): void {
    if (this.stopped) return;
    this.setStatus('offline');
    const delay = backoffDelay(this.attemptCount, this.random);
    this.attemptCount += 1;
    this.cancelReconnect();
    this.reconnectTimer = this.timers.setTimeout(() => {
      this.reconnectTimer = null;
      void this.connect();
    }, delay);
  }

  private cancelReconnect(): void {
    if (this.reconnectTimer === null) return;
    this.timers.clearTimeout(this.reconnectTimer);
    this.reconnectTimer = null;
  }

  /** Ends the current attempt: its socket is closed (now, or when it arrives) and sends fail. */
  private teardown(): void {
    this.stopPing();
    this.abandonAttempt();
    const waiting = [...this.pending.values()].flatMap((waiters) => [...waiters]);
    this.pending.clear();
    for (const waiter of waiting) {
      this.timers.clearTimeout(waiter.timer);
      waiter.reject(ApiError.network('connection closed'));
    }
  }

  private abandonAttempt(): void {
    const attempt = this.attempt;
    if (!attempt) return;
    this.attempt = null;
    this.epoch += 1;
    this.clearHandshakeTimer(attempt);
    this.release(attempt);
  }

  /** Closes the attempt's socket once; on the desktop this frees the host's socket entry. */
  private release(attempt: Attempt): void {
    if (!attempt.connection || attempt.released) return;
    attempt.released = true;
    attempt.connection.close();
  }

  private clearHandshakeTimer(attempt: Attempt): void {
    if (attempt.handshakeTimer === null) return;
    this.timers.clearTimeout(attempt.handshakeTimer);
    attempt.handshakeTimer = null;
  }

  private isCurrent(attempt: Attempt): boolean {
    return this.attempt === attempt && attempt.epoch === this.epoch;
  }

  private stopPing(): void {
    if (this.pingTimer === null) return;
    this.timers.clearInterval(this.pingTimer);
    this.pingTimer = null;
  }

  private settle(clientMsgId: string, settle: (waiter: Waiter) => void): void {
    const waiters = this.pending.get(clientMsgId);
    if (!waiters) return;
    this.pending.delete(clientMsgId);
    for (const waiter of waiters) {
      this.timers.clearTimeout(waiter.timer);
      settle(waiter);
    }
  }

  private forget(clientMsgId: string, waiter: Waiter): boolean {
    const waiters = this.pending.get(clientMsgId);
    if (!waiters?.delete(waiter)) return false;
    if (waiters.size === 0) this.pending.delete(clientMsgId);
    return true;
  }

  private setStatus(status: RealtimeStatus): void {
    if (status === this.status) return;
    this.status = status;
    this.options.onStatus(status);
  }
}
