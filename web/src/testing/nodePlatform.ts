// A `Platform` for integration tests in Node: real HTTP and WebSocket traffic (to the loopback
// devserver), an in-memory secure store, recorded notifications and DNS hand-overs.
import { WebSocket } from 'ws';
import type {
  DnsMode,
  HttpRequest,
  HttpResponse,
  NotificationOptions,
  Platform,
  SocketConnection,
  SocketHandlers,
} from '../platform';
import { MemoryStore } from './memoryStore';

/** Answers a request in place of the network, or leaves it to the network with undefined. */
export type Interceptor = (request: HttpRequest) => HttpResponse | Error | undefined;

export class NodePlatform implements Platform {
  readonly kind = 'web';
  readonly os = 'linux';
  readonly oauthPlatform = 'web';
  readonly vibrancy = false;
  readonly secureStore = new MemoryStore();
  readonly shown: NotificationOptions[] = [];
  readonly dnsModes: DnsMode[] = [];
  readonly requests: HttpRequest[] = [];
  intercept: Interceptor | undefined;

  readonly notifications = {
    permission: () => Promise.resolve(true),
    request: () => Promise.resolve(true),
    show: (options: NotificationOptions) => {
      this.shown.push(options);
      return Promise.resolve();
    },
  };

  readonly deepLinks = {
    current: () => Promise.resolve([]),
    listen: () => Promise.resolve(() => {}),
  };

  readonly savedFiles = { listen: () => Promise.resolve(() => {}) };

  readonly dns = {
    supported: true,
    setMode: (mode: DnsMode) => {
      this.dnsModes.push(mode);
      return Promise.resolve();
    },
    resolve: () => Promise.reject(new Error('not in tests')),
  };

  readonly push = {
    supported: () => Promise.resolve(false),
    register: () => Promise.resolve(null),
  };

  async http(request: HttpRequest): Promise<HttpResponse> {
    this.requests.push(request);
    const planned = this.intercept?.(request);
    if (planned instanceof Error) throw planned;
    if (planned) return planned;
    const response = await fetch(request.url, {
      method: request.method,
      headers: request.headers,
      ...(request.body === undefined ? {} : { body: request.body }),
      ...(request.timeoutMs === undefined
        ? {}
        : { signal: AbortSignal.timeout(request.timeoutMs) }),
    });
    return {
      status: response.status,
      headers: Object.fromEntries(response.headers.entries()),
      body: await response.text(),
    };
  }

  /** Paths of the requests sent, as "METHOD /path". */
  sent(): string[] {
    return this.requests.map((r) => `${r.method} ${new URL(r.url).pathname}`);
  }

  upload(): Promise<void> {
    return Promise.reject(new Error('not in tests'));
  }

  download(): Promise<Uint8Array> {
    return Promise.reject(new Error('not in tests'));
  }

  connectSocket(url: string, handlers: SocketHandlers): Promise<SocketConnection> {
    return new Promise((resolve, reject) => {
      const socket = new WebSocket(url);
      let opened = false;
      socket.on('open', () => {
        opened = true;
        resolve({
          send: (data) => socket.send(data),
          close: () => socket.close(),
        });
      });
      socket.on('message', (data: Buffer) => handlers.onMessage(data.toString('utf8')));
      socket.on('error', (failure) => {
        if (!opened) reject(failure);
        else handlers.onError(String(failure));
      });
      socket.on('close', (code, reason) => {
        if (opened) handlers.onClose(code, reason.toString('utf8'));
      });
    });
  }

  openUrl(): Promise<void> {
    return Promise.resolve();
  }

  deviceName(): Promise<string> {
    return Promise.resolve('test machine');
  }

  setWindowTheme(): Promise<void> {
    return Promise.resolve();
  }
}
