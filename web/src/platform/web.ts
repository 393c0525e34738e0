// The platform in an ordinary browser: the browser's own fetch, XMLHttpRequest, WebSocket,
// Notification and storage serve the same operations as the desktop host's commands.
import { toast } from '../stores/toasts';
import type { Platform, SocketConnection, SocketHandlers } from './types';
import { createWebVault } from './vault';

// What a link may open; anything else (a `javascript:` link from server text, say) is refused.
const OPENABLE_PROTOCOLS = new Set(['http:', 'https:', 'mailto:', 'tel:']);
// A mail or phone link hands over to another program and leaves the page as it is.
const HANDED_OVER = new Set(['mailto:', 'tel:']);

export const POPUP_BLOCKED = 'Браузер не дал открыть новую вкладку. Ссылка: ';

/**
 * Opens the address in a new tab that can neither reach this page (no opener) nor learn its
 * address (no referrer). It must run inside the click: a browser allows a new tab only there.
 * The tab starts blank, so that a refused one can be told apart.
 */
function openInNewTab(url: string): boolean {
  const tab = window.open('', '_blank');
  if (!tab) return false;
  tab.opener = null;
  const link = tab.document.createElement('a');
  link.href = url;
  link.rel = 'noopener noreferrer';
  tab.document.body.append(link);
  link.click();
  return true;
}

/** The body read in pieces, given up once it passes `maxBytes` (a declared length is checked first). */
async function bodyWithin(response: Response, maxBytes: number): Promise<Uint8Array> {
  const tooLarge = () =>
    new Error(`download failed: the response body is larger than ${maxBytes} bytes`);
  const reader = response.body?.getReader();
  if (!reader) return new Uint8Array(0);
  if (Number(response.headers.get('content-length')) > maxBytes) {
    await reader.cancel();
    throw tooLarge();
  }
  const chunks: Uint8Array[] = [];
  let length = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    length += value.length;
    if (length > maxBytes) {
      await reader.cancel();
      throw tooLarge();
    }
    chunks.push(value);
  }
  const body = new Uint8Array(length);
  let at = 0;
  for (const chunk of chunks) {
    body.set(chunk, at);
    at += chunk.length;
  }
  return body;
}

export function createWebPlatform(): Platform {
  return {
    kind: 'web',
    os: 'web',
    oauthPlatform: 'web',
    vibrancy: false,
    async http(request) {
      const abort = new AbortController();
      const timer = request.timeoutMs ? setTimeout(() => abort.abort(), request.timeoutMs) : null;
      try {
        const response = await fetch(request.url, {
          method: request.method,
          headers: request.headers,
          ...(request.body !== undefined ? { body: request.body } : {}),
          signal: abort.signal,
        });
        const headers: Record<string, string> = {};
        response.headers.forEach((value, name) => {
          headers[name.toLowerCase()] = value;
        });
        return { status: response.status, headers, body: await response.text() };
      } finally {
        if (timer !== null) clearTimeout(timer);
      }
    },
    upload,
    async download(url, options) {
      const response = await fetch(url);
      if (!response.ok) throw new Error(`download failed: HTTP ${response.status}`);
      const maxBytes = options?.maxBytes;
      if (maxBytes === undefined) return new Uint8Array(await response.arrayBuffer());
      return bodyWithin(response, maxBytes);
    },
    connectSocket,
    secureStore: createWebVault(),
    notifications: {
      permission: () => Promise.resolve(notificationsGranted()),
      async request() {
        if (typeof Notification === 'undefined') return false;
        return (await Notification.requestPermission()) === 'granted';
      },
      show({ title, body }) {
        if (notificationsGranted()) new Notification(title, { body });
        return Promise.resolve();
      },
    },
    deepLinks: {
      current: () => Promise.resolve(currentDeepLinks()),
      listen: () => Promise.resolve(() => {}),
    },
    savedFiles: { listen: () => Promise.resolve(() => {}) },
    dns: {
      supported: false,
      setMode: () => Promise.resolve(),
      resolve: () => Promise.reject(new Error('DNS control is only available in the desktop app')),
    },
    push: {
      supported: () => Promise.resolve(false),
      register: () => Promise.resolve(null),
    },
    // A browser paints its own window.
    setWindowTheme: () => Promise.resolve(),
    openUrl(url, options) {
      let protocol: string;
      try {
        protocol = new URL(url).protocol;
      } catch {
        return Promise.reject(new Error('not an absolute URL'));
      }
      if (!OPENABLE_PROTOCOLS.has(protocol)) {
        return Promise.reject(new Error(`refused to open a ${protocol} address`));
      }
      if (HANDED_OVER.has(protocol) || options?.replacePage) window.location.assign(url);
      else if (!openInNewTab(url)) toast(POPUP_BLOCKED + url, 'error');
      return Promise.resolve();
    },
    deviceName: () => Promise.resolve(browserDeviceName(navigator.userAgent)),
  };
}

function upload(
  url: string,
  data: Uint8Array,
  headers: Record<string, string>,
  onProgress?: (fraction: number) => void,
): Promise<void> {
  return new Promise((resolve, reject) => {
    const request = new XMLHttpRequest();
    request.open('PUT', url);
    for (const [name, value] of Object.entries(headers)) request.setRequestHeader(name, value);
    request.upload.onprogress = (event) => {
      if (event.lengthComputable && event.total > 0) onProgress?.(event.loaded / event.total);
    };
    request.onload = () => {
      if (request.status >= 200 && request.status < 300) resolve();
      else reject(new Error(`upload failed: HTTP ${request.status}`));
    };
    const failed = () => reject(new Error('upload failed'));
    request.onerror = failed;
    request.onabort = failed;
    request.ontimeout = failed;
    request.send(data as Uint8Array<ArrayBuffer>);
  });
}

function connectSocket(url: string, handlers: SocketHandlers): Promise<SocketConnection> {
  return new Promise((resolve, reject) => {
    let opened = false;
    const failBeforeOpen = () => reject(new Error('websocket connection failed'));
    let socket: WebSocket;
    try {
      socket = new WebSocket(url);
    } catch {
      failBeforeOpen();
      return;
    }
    socket.onopen = () => {
      opened = true;
      resolve({
        // The socket's own send drops the text once it is closing or closed.
        send: (data) => socket.send(data),
        close: () => socket.close(),
      });
    };
    socket.onmessage = (event: MessageEvent) => {
      handlers.onMessage(typeof event.data === 'string' ? event.data : String(event.data));
    };
    socket.onerror = () => {
      if (opened) handlers.onError('websocket error');
      else failBeforeOpen();
    };
    socket.onclose = (event) => {
      if (opened) handlers.onClose(event.code, event.reason);
      else failBeforeOpen();
    };
  });
}

function notificationsGranted(): boolean {
  return typeof Notification !== 'undefined' && Notification.permission === 'granted';
}

// The base path the page was built for.
const BASE_PATH = import.meta.env.BASE_URL;

function currentDeepLinks(): string[] {
  const { pathname, href } = window.location;
  if (pathname.startsWith(`${BASE_PATH}auth/callback`)) return [href];
  if (/\/(c|join)\/[^/]+$/.test(pathname)) {
    // Reloading must not open the link again.
    window.history.replaceState(null, '', BASE_PATH);
    return [href];
  }
  return [];
}

export function browserDeviceName(userAgent: string): string {
  const browser = userAgent.includes('Edg/')
    ? 'Edge'
    : userAgent.includes('Chrome/')
      ? 'Chrome'
      : userAgent.includes('Firefox/')
        ? 'Firefox'
        : userAgent.includes('Safari/')
          ? 'Safari'
          : 'Browser';
  const os = userAgent.includes('Mac OS X')
    ? 'macOS'
    : userAgent.includes('Windows')
      ? 'Windows'
      : userAgent.includes('Android')
        ? 'Android'
        : 'Linux';
  return `${browser} · ${os}`;
}
