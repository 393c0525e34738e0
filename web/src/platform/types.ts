// The page's one interface to whatever hosts it: the desktop host's native commands or the
// browser's own facilities. Nothing outside `platform/` talks to the host directly.
import type { PushConfig } from '@kelo/shared';

export type { PushConfig };

export type PlatformKind = 'desktop' | 'web';
export type OsName = 'macos' | 'windows' | 'linux' | 'android' | 'ios' | 'web';
export type OAuthPlatform = 'desktop' | 'android' | 'web';

export interface HttpRequest {
  method: string;
  url: string;
  headers: Record<string, string>;
  body?: string;
  timeoutMs?: number;
}

export interface HttpResponse {
  status: number;
  /** Lower-case header names. */
  headers: Record<string, string>;
  body: string;
}

export type DnsMode = { mode: 'google' } | { mode: 'system' } | { mode: 'custom'; url: string };

export type DnsSource = 'literal' | 'cache' | 'doh' | 'system' | 'systemFallback';

export interface DnsResolution {
  addresses: string[];
  source: DnsSource;
}

/** One event on a host WebSocket connection's channel. */
export type WsEvent =
  | { type: 'open' }
  | { type: 'message'; data: string }
  | { type: 'closed'; code: number; reason: string }
  | { type: 'error'; message: string };

export interface SocketHandlers {
  onMessage(data: string): void;
  onClose(code: number, reason: string): void;
  onError(message: string): void;
}

export interface SocketConnection {
  /** Sends one text frame; never throws (a failure goes to `onError`). */
  send(data: string): void;
  close(): void;
}

export interface SecureStore {
  get(key: string): Promise<string | null>;
  set(key: string, value: string): Promise<void>;
  delete(key: string): Promise<void>;
}

export interface NotificationOptions {
  title: string;
  body: string;
}

export interface DownloadOptions {
  maxBytes?: number;
}

/** How saving a file handed to the user ended: the name it was written under, or why not. */
export type SaveOutcome = { saved: true; name: string } | { saved: false; error: string };

export interface Platform {
  readonly kind: PlatformKind;
  readonly os: OsName;
  readonly oauthPlatform: OAuthPlatform;
  readonly vibrancy: boolean;
  http(request: HttpRequest): Promise<HttpResponse>;
  upload(
    url: string,
    data: Uint8Array,
    headers: Record<string, string>,
    onProgress?: (fraction: number) => void,
  ): Promise<void>;
  /** `maxBytes`: a body longer than this rejects instead of arriving. */
  download(url: string, options?: DownloadOptions): Promise<Uint8Array>;
  connectSocket(url: string, handlers: SocketHandlers): Promise<SocketConnection>;
  readonly secureStore: SecureStore;
  readonly notifications: {
    permission(): Promise<boolean>;
    request(): Promise<boolean>;
    show(options: NotificationOptions): Promise<void>;
  };
  readonly deepLinks: {
    current(): Promise<string[]>;
    listen(handler: (urls: string[]) => void): Promise<() => void>;
  };
  /**
   * The outcome of each file saved from the page. Only the desktop host learns it; a browser
   * shows the save in its own downloads and reports nothing here.
   */
  readonly savedFiles: {
    listen(handler: (outcome: SaveOutcome) => void): Promise<() => void>;
  };
  readonly dns: {
    readonly supported: boolean;
    setMode(mode: DnsMode): Promise<void>;
    resolve(host: string): Promise<DnsResolution>;
  };
  readonly push: {
    supported(): Promise<boolean>;
    register(config: PushConfig): Promise<string | null>;
  };
  /**
   * Opens a URL outside the page: the system's handler on the desktop, a new tab in a browser.
   * `replacePage` navigates a browser's own tab instead (the Google sign-in goes there and back).
   */
  openUrl(url: string, options?: { replacePage?: boolean }): Promise<void>;
  deviceName(): Promise<string>;
  /** Tells the window the user's theme, so its next start opens in it before the page runs. */
  setWindowTheme(theme: 'light' | 'dark' | 'system'): Promise<void>;
}

/** What the desktop host injects into every page before it runs. */
export interface KeloBridge {
  /** Facts of the OS-information plugin, read synchronously at start. */
  os?: {
    platform?: string;
    version?: string;
    arch?: string;
    family?: string;
    locale?: string;
  };
  /** The host calls this to hand the page one message of an event channel. */
  deliver?: (channelId: number, seq: number, message: unknown) => void;
}

declare global {
  interface Window {
    __KELO_BRIDGE__?: KeloBridge;
  }
}
