// The platform inside the desktop host: every operation is a native command or a shell plugin
// command over the bridge.
import { bytesToBase64 } from './base64';
import { bridgeClient, connectBridge, type BridgeClient } from './bridge';
import type {
  DnsResolution,
  KeloBridge,
  OsName,
  Platform,
  SaveOutcome,
  SocketConnection,
  SocketHandlers,
  WsEvent,
} from './types';

const KNOWN_OS: readonly OsName[] = ['macos', 'windows', 'linux', 'android', 'ios'];

const OS_LABEL: Record<OsName, string> = {
  macos: 'macOS',
  windows: 'Windows',
  linux: 'Linux',
  android: 'Android',
  ios: 'iOS',
  web: 'Web',
};

type Permission = 'granted' | 'denied' | 'default';

function isSaveOutcome(value: unknown): value is SaveOutcome {
  if (typeof value !== 'object' || value === null) return false;
  const outcome = value as Record<string, unknown>;
  return outcome.saved === true
    ? typeof outcome.name === 'string'
    : outcome.saved === false && typeof outcome.error === 'string';
}

/** Tests hand in a bridge of their own; the page uses the injected one through its one client. */
export interface DesktopPlatformOptions {
  bridge?: KeloBridge;
  fetch?: typeof fetch;
}

export function createDesktopPlatform(options: DesktopPlatformOptions = {}): Platform {
  const bridge = options.bridge ?? window.__KELO_BRIDGE__;
  if (!bridge) throw new Error('the desktop bridge is missing');
  const host = options.bridge
    ? connectBridge(bridge, options.fetch ?? window.fetch.bind(window))
    : bridgeClient();
  const platformName = bridge.os?.platform ?? '';
  const os: OsName = KNOWN_OS.find((name) => name === platformName) ?? 'linux';
  const osVersion = bridge.os?.version ?? '';

  // The notification shim counts as granted from the start on Windows; elsewhere the plugin
  // is asked until an answer is known.
  let notificationPermission: Permission = os === 'windows' ? 'granted' : 'default';
  const permission = async (): Promise<boolean> => {
    if (notificationPermission !== 'default') return notificationPermission === 'granted';
    return (
      (await host.invoke<boolean | null>('plugin:notification|is_permission_granted')) === true
    );
  };

  async function upload(url: string, data: Uint8Array, headers: Record<string, string>) {
    // Only the exact-case name counts; other presign headers are not forwarded.
    const contentType = headers['Content-Type'];
    const status =
      os === 'android'
        ? await host.invoke<number>('net_upload', {
            url,
            method: 'PUT',
            ...(contentType ? { contentType } : {}),
            data: bytesToBase64(data),
          })
        : await host.invokeRaw<number>('net_upload', {
            bytes: data,
            headers: {
              'x-kelo-url': url,
              'x-kelo-method': 'PUT',
              ...(contentType ? { 'x-kelo-content-type': contentType } : {}),
            },
          });
    if (status < 200 || status >= 300) throw new Error(`upload failed: HTTP ${status}`);
  }

  return {
    kind: 'desktop',
    os,
    oauthPlatform: os === 'android' || os === 'ios' ? 'android' : 'desktop',
    vibrancy: os === 'macos',
    http: (request) => host.invoke('net_fetch', { request }),
    upload,
    async download(url, options) {
      const maxBytes = options?.maxBytes;
      const answer = await host.invoke<Uint8Array | number[]>(
        'net_download',
        maxBytes === undefined ? { url } : { url, maxBytes },
      );
      return answer instanceof Uint8Array ? answer : Uint8Array.from(answer);
    },
    connectSocket: (url, handlers) => connectSocket(host, url, handlers),
    secureStore: {
      get: (key) => host.invoke<string | null>('secure_get', { key }),
      async set(key, value) {
        await host.invoke('secure_set', { key, value });
      },
      async delete(key) {
        await host.invoke('secure_delete', { key });
      },
    },
    notifications: {
      permission,
      async request() {
        if (await permission()) return true;
        const answer = await host.invoke<Permission>('plugin:notification|request_permission');
        notificationPermission = answer;
        return answer === 'granted';
      },
      show({ title, body }) {
        host.invoke('plugin:notification|notify', { options: { title, body } }).catch(() => {});
        return Promise.resolve();
      },
    },
    deepLinks: {
      async current() {
        return (await host.invoke<string[] | null>('plugin:deep-link|get_current')) ?? [];
      },
      listen: (handler) => host.listen<string[]>('deep-link://new-url', handler),
    },
    savedFiles: {
      listen: (handler) =>
        host.listen<unknown>('download://outcome', (outcome) => {
          if (isSaveOutcome(outcome)) handler(outcome);
        }),
    },
    dns: {
      supported: true,
      async setMode(mode) {
        await host.invoke('net_set_dns', { mode });
      },
      resolve: (hostName) => host.invoke<DnsResolution>('net_resolve', { host: hostName }),
    },
    push: {
      supported: () => host.invoke<boolean>('push_supported'),
      register: (config) => host.invoke<string | null>('push_token', { config }),
    },
    async openUrl(url) {
      await host.invoke('plugin:opener|open_url', { url });
    },
    async setWindowTheme(theme) {
      await host.invoke('plugin:window|set_theme', {
        label: 'main',
        value: theme === 'system' ? null : theme,
      });
    },
    async deviceName() {
      let hostName: string | null = null;
      try {
        hostName = await host.invoke<string | null>('plugin:os|hostname');
      } catch {
        // a failing lookup counts as no host name
      }
      const system = `${OS_LABEL[os]} ${osVersion}`;
      return hostName ? `${hostName} · ${system}` : system;
    },
  };
}

async function connectSocket(
  host: BridgeClient,
  url: string,
  handlers: SocketHandlers,
): Promise<SocketConnection> {
  const events = host.channel<WsEvent>();
  // The host reports exactly one close, but a stray second one must not reach the caller.
  let closeReported = false;
  events.onmessage = (event) => {
    switch (event.type) {
      case 'message':
        handlers.onMessage(event.data);
        break;
      case 'closed':
        if (closeReported) return;
        closeReported = true;
        handlers.onClose(event.code, event.reason);
        break;
      case 'error':
        handlers.onError(event.message);
        break;
      case 'open':
        break;
    }
  };
  let id: number;
  try {
    id = await host.invoke<number>('ws_connect', { url, onEvent: events });
  } catch (failure) {
    events.close();
    throw failure;
  }
  return {
    send(data) {
      host.invoke('ws_send', { id, data }).catch((failure: unknown) => {
        handlers.onError(String(failure));
      });
    },
    close() {
      events.close();
      host.invoke('ws_close', { id }).catch(() => {});
    },
  };
}
