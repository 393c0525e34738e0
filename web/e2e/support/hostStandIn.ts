// A Node stand-in of the desktop host for the end-to-end tests: it answers the page's command
// calls (real HTTP and WebSocket traffic to the loopback devserver, an in-memory credential
// store, the few plugin commands the page uses) and delivers channel messages through
// `__KELO_BRIDGE__.deliver`, the way the host does.
import type { BrowserContext, Page } from 'playwright-core';
import { HOST_BINDING, type WireAnswer, type WireCall } from './fakeBridge';

export interface RecordedCall {
  name: string;
  headers: Record<string, string>;
  args: Record<string, unknown>;
  bytes?: Buffer;
}

export interface FetchedRequest {
  method: string;
  url: string;
  headers: Record<string, string>;
  body?: string;
}

/** A command failure: the host answers it as one text. */
class CommandFailure extends Error {}

/** What one `plugin:updater|check` finds, and what installing it then does. */
export interface ScriptedUpdate {
  version: string;
  body?: string | null;
  /**
   * Sent on the install's channel in order (`Started`, `Progress`, `Finished`); a promise in the
   * list holds the rest back until it settles, so a test can look at the progress on the way.
   */
  events?: unknown[];
  /** The install fails with this text instead of answering null. */
  installFailure?: string;
}

class Bytes {
  constructor(readonly bytes: Uint8Array) {}
}

const LOOPBACK = new Set(['127.0.0.1', 'localhost', '[::1]']);

function loopbackUrl(url: string, schemes: string[]): URL {
  const parsed = new URL(url);
  const scheme = parsed.protocol.slice(0, -1);
  if (!schemes.includes(scheme)) throw new CommandFailure(`unsupported scheme ${scheme}`);
  // The tests send nothing off the machine.
  if (!LOOPBACK.has(parsed.hostname)) throw new CommandFailure(`no addresses`);
  return parsed;
}

/** The host's own checks of a DNS mode, with its texts; the mode itself changes nothing here. */
function checkDnsMode(value: unknown): void {
  const mode = value as { mode?: unknown; url?: unknown } | undefined;
  if (mode?.mode === 'google' || mode?.mode === 'system') return;
  if (mode?.mode !== 'custom' || typeof mode.url !== 'string') {
    throw new CommandFailure('invalid args `mode` for command `net_set_dns`');
  }
  const scheme = URL.parse(mode.url)?.protocol.slice(0, -1);
  if (scheme === undefined) throw new CommandFailure('relative URL without a base');
  if (scheme === 'http') throw new CommandFailure('custom DoH endpoint must use https');
  if (scheme !== 'https') throw new CommandFailure(`unsupported scheme ${scheme}`);
}

function channelOf(value: unknown): number {
  const id = (value as { __channel?: unknown } | undefined)?.__channel;
  if (typeof id !== 'number') throw new CommandFailure('missing channel');
  return id;
}

export class HostStandIn {
  readonly calls: RecordedCall[] = [];
  readonly fetched: FetchedRequest[] = [];
  readonly secrets = new Map<string, string>();
  readonly opened: string[] = [];
  /** The status `net_upload` answers without sending anything; unset, it puts to loopback. */
  uploadStatus: number | undefined;
  /** `secure_set` fails with this text instead of storing (a host without a credential store). */
  secureSetFailure: string | null = null;
  /** A frame sent on the next socket right after its handshake, before `ws_connect` answers. */
  earlyFrame: string | undefined;
  /**
   * The answers of the next update checks, first first: an update, null for none, or a text the
   * check fails with. With none left a check finds nothing.
   */
  readonly updateChecks: (ScriptedUpdate | null | string)[] = [];
  /** `plugin:process|restart` calls. */
  restarts = 0;

  private readonly sockets = new Map<number, WebSocket>();
  private lastSocketId = 0;
  private readonly seqs = new Map<number, number>();
  private readonly listeners = new Map<number, { event: string; channel: number }>();
  private readonly foundUpdates = new Map<number, ScriptedUpdate>();
  private lastListenerId = 0;
  private deliveries: Promise<void> = Promise.resolve();
  private page: Page | undefined;
  /** Counts page loads: what an earlier load's sockets report is dropped, as the host does. */
  private load = 0;

  async attach(context: BrowserContext): Promise<void> {
    await context.exposeBinding(HOST_BINDING, ({ page }, call: WireCall) => {
      if (this.page !== page) this.startPageLoad(page);
      return this.answer(call);
    });
    context.on('page', (page) => {
      page.on('framenavigated', (frame) => {
        if (frame === page.mainFrame()) this.startPageLoad(page);
      });
    });
  }

  called(name: string): RecordedCall[] {
    return this.calls.filter((call) => call.name === name);
  }

  /** Emits a named event to the channels listening for it. */
  async emit(event: string, payload: unknown): Promise<void> {
    for (const [id, listener] of this.listeners) {
      if (listener.event === event) await this.deliver(listener.channel, { event, id, payload });
    }
  }

  // Channels belong to one page load: a reload drops them and closes what they fed.
  private startPageLoad(page: Page): void {
    this.page = page;
    this.load += 1;
    this.seqs.clear();
    this.listeners.clear();
    for (const socket of this.sockets.values()) socket.close();
    this.sockets.clear();
  }

  private deliver(channel: number, message: unknown): Promise<void> {
    const page = this.page;
    const seq = this.seqs.get(channel) ?? 0;
    this.seqs.set(channel, seq + 1);
    this.deliveries = this.deliveries.then(async () => {
      await page
        ?.evaluate(([c, s, m]) => window.__KELO_BRIDGE__?.deliver?.(c, s, m), [
          channel,
          seq,
          message,
        ] as const)
        .catch(() => {});
    });
    return this.deliveries;
  }

  private async answer(wire: WireCall): Promise<WireAnswer> {
    const name = decodeURIComponent(wire.url.replace('ipc://localhost/', ''));
    const binary = wire.headers['content-type'] === 'application/octet-stream';
    const call: RecordedCall = {
      name,
      headers: wire.headers,
      args: binary ? {} : (JSON.parse(wire.text ?? '{}') as Record<string, unknown>),
      ...(binary ? { bytes: Buffer.from(wire.base64 ?? '', 'base64') } : {}),
    };
    this.calls.push(call);
    try {
      const value = await this.run(call);
      if (value instanceof Bytes) {
        return {
          status: 200,
          contentType: 'application/octet-stream',
          base64: Buffer.from(value.bytes).toString('base64'),
        };
      }
      return { status: 200, contentType: 'application/json', text: JSON.stringify(value ?? null) };
    } catch (failure) {
      const text = failure instanceof CommandFailure ? failure.message : String(failure);
      return { status: 400, contentType: 'application/json', text: JSON.stringify(text) };
    }
  }

  private async run(call: RecordedCall): Promise<unknown> {
    const { args } = call;
    switch (call.name) {
      case 'net_fetch':
        return this.fetch(args.request as FetchedRequest & { body?: string; timeoutMs?: number });
      case 'net_upload':
        return this.uploadStatus ?? this.upload(call);
      case 'net_download':
        return new Bytes(await this.download(String(args.url)));
      case 'ws_connect':
        return this.connect(String(args.url), channelOf(args.onEvent));
      case 'ws_send': {
        const socket = this.sockets.get(Number(args.id));
        if (!socket || socket.readyState !== WebSocket.OPEN) {
          throw new CommandFailure('socket is closed');
        }
        socket.send(String(args.data));
        return null;
      }
      case 'ws_close':
        this.sockets.get(Number(args.id))?.close();
        this.sockets.delete(Number(args.id));
        return null;
      case 'secure_get':
        return this.secrets.get(String(args.key)) ?? null;
      case 'secure_set':
        if (this.secureSetFailure !== null) throw new CommandFailure(this.secureSetFailure);
        this.secrets.set(String(args.key), String(args.value));
        return null;
      case 'secure_delete':
        this.secrets.delete(String(args.key));
        return null;
      case 'net_set_dns':
        checkDnsMode(args.mode);
        return null;
      case 'push_supported':
        return false;
      case 'plugin:os|hostname':
        return 'kelo-e2e';
      case 'plugin:notification|is_permission_granted':
        return true;
      case 'plugin:deep-link|get_current':
        return null;
      case 'plugin:opener|open_url': {
        const url = String(args.url);
        if (!/^(https?:\/\/|mailto:|tel:)/.test(url)) throw new CommandFailure('not allowed');
        this.opened.push(url);
        return null;
      }
      case 'plugin:updater|check':
        return this.checkForUpdate();
      case 'plugin:updater|download_and_install':
        return this.install(Number(args.rid), channelOf(args.onEvent));
      case 'plugin:process|restart':
        this.restarts += 1;
        return null;
      case 'plugin:event|listen': {
        this.lastListenerId += 1;
        this.listeners.set(this.lastListenerId, {
          event: String(args.event),
          channel: channelOf(args.handler),
        });
        return this.lastListenerId;
      }
      case 'plugin:event|unlisten':
        this.listeners.delete(Number(args.eventId));
        return null;
      default:
        throw new CommandFailure(`unknown command ${call.name}`);
    }
  }

  private checkForUpdate() {
    const next = this.updateChecks.shift() ?? null;
    if (typeof next === 'string') throw new CommandFailure(next);
    if (next === null) return null;
    const rid = this.foundUpdates.size + 1;
    this.foundUpdates.set(rid, next);
    return {
      rid,
      version: next.version,
      currentVersion: '0.3.0',
      body: next.body ?? null,
      date: null,
    };
  }

  private async install(rid: number, channel: number): Promise<null> {
    const update = this.foundUpdates.get(rid);
    if (!update) throw new CommandFailure(`no update with id ${rid} was found by a check`);
    for (const event of update.events ?? []) {
      if (event instanceof Promise) await event;
      else await this.deliver(channel, event);
    }
    if (update.installFailure !== undefined) throw new CommandFailure(update.installFailure);
    return null;
  }

  private async fetch(request: FetchedRequest & { timeoutMs?: number }) {
    loopbackUrl(request.url, ['http', 'https']);
    this.fetched.push({
      method: request.method,
      url: request.url,
      headers: request.headers,
      ...(request.body === undefined ? {} : { body: request.body }),
    });
    const response = await fetch(request.url, {
      method: request.method,
      headers: request.headers,
      ...(request.body === undefined ? {} : { body: request.body }),
      signal: AbortSignal.timeout(request.timeoutMs ?? 60_000),
    }).catch((failure: unknown) => {
      throw new CommandFailure(`error sending request: ${String(failure)}`);
    });
    const headers: Record<string, string> = {};
    response.headers.forEach((value, key) => (headers[key] = value));
    return { status: response.status, headers, body: await response.text() };
  }

  /** The raw form of `net_upload`: the bytes with the parameters in headers, as the host takes it. */
  private async upload(call: RecordedCall): Promise<number> {
    const url = call.headers['x-kelo-url'];
    if (url === undefined) throw new CommandFailure('missing x-kelo-url header');
    loopbackUrl(url, ['http', 'https']);
    const type = call.headers['x-kelo-content-type'];
    const response = await fetch(url, {
      method: call.headers['x-kelo-method'] ?? 'PUT',
      headers: type === undefined ? {} : { 'Content-Type': type },
      body: new Uint8Array(call.bytes ?? []),
    }).catch((failure: unknown) => {
      throw new CommandFailure(`error sending request: ${String(failure)}`);
    });
    await response.arrayBuffer();
    return response.status;
  }

  private async download(url: string): Promise<Uint8Array> {
    loopbackUrl(url, ['http', 'https']);
    const response = await fetch(url).catch((failure: unknown) => {
      throw new CommandFailure(`error sending request: ${String(failure)}`);
    });
    if (!response.ok) throw new CommandFailure(`HTTP ${response.status} ${response.statusText}`);
    return new Uint8Array(await response.arrayBuffer());
  }

  private connect(url: string, channel: number): Promise<number> {
    loopbackUrl(url, ['ws', 'wss']);
    const socket = new WebSocket(url);
    const early = this.earlyFrame;
    this.earlyFrame = undefined;
    const load = this.load;
    // The channel ids of a new load start again at 1: nothing of this socket may reach it.
    const deliver = (message: unknown) =>
      load === this.load ? this.deliver(channel, message) : Promise.resolve();
    return new Promise((resolve, reject) => {
      let open = false;
      let markClosed!: () => void;
      const closedDelivered = new Promise<void>((done) => (markClosed = done));
      socket.onmessage = (event: MessageEvent) => {
        void deliver({ type: 'message', data: String(event.data) });
      };
      socket.onerror = () => {
        if (open) void deliver({ type: 'error', message: 'connection error' });
        else reject(new CommandFailure(`timeout connecting to ${url}`));
      };
      socket.onclose = (event: CloseEvent) => {
        const closed = { type: 'closed', code: event.code, reason: event.reason };
        void deliver(closed).then(markClosed);
      };
      socket.onopen = () => {
        open = true;
        this.lastSocketId += 1;
        const id = this.lastSocketId;
        this.sockets.set(id, socket);
        // Like the host, the reader runs before the answer: `open` first, then whatever arrives.
        void deliver({ type: 'open' }).then(async () => {
          if (early !== undefined) {
            socket.send(early);
            await closedDelivered;
          }
          resolve(id);
        });
      };
    });
  }
}
