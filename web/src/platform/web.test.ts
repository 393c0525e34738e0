// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { SocketHandlers } from './types';
import { useToasts } from '../stores/toasts';
import { browserDeviceName, createWebPlatform, POPUP_BLOCKED } from './web';

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe('openUrl', () => {
  /** A blank tab as `window.open` gives it, with the link its page is sent on by. */
  function fakeTab() {
    const link = { href: '', rel: '', click: vi.fn() };
    const tab = {
      opener: window as unknown,
      document: { createElement: () => link, body: { append: vi.fn() } },
    };
    return { tab, link };
  }

  it.each(['https://kelo.test/a', 'http://127.0.0.1:5173/'])(
    'opens %s in a new tab that knows neither this page nor its address',
    async (url) => {
      const { tab, link } = fakeTab();
      const open = vi.spyOn(window, 'open').mockReturnValue(tab as unknown as Window);
      const assign = vi.spyOn(window.location, 'assign').mockImplementation(() => {});
      await createWebPlatform().openUrl(url);
      expect(open).toHaveBeenCalledOnce();
      expect(open.mock.calls[0]?.[1]).toBe('_blank');
      expect(tab.opener).toBeNull();
      expect(link).toMatchObject({ href: url });
      expect(link.rel.split(' ')).toEqual(expect.arrayContaining(['noopener', 'noreferrer']));
      expect(link.click).toHaveBeenCalledOnce();
      expect(assign).not.toHaveBeenCalled();
    },
  );

  it.each([
    ['mailto:a@b.cd', undefined],
    ['tel:+79123456789', undefined],
    ['https://accounts.example/consent', { replacePage: true }],
  ])('hands %s to this tab', async (url, options) => {
    const open = vi.spyOn(window, 'open');
    const assign = vi.spyOn(window.location, 'assign').mockImplementation(() => {});
    await createWebPlatform().openUrl(url, options);
    expect(assign).toHaveBeenCalledWith(url);
    expect(open).not.toHaveBeenCalled();
  });

  it('shows the link when the browser refuses the new tab, and stays on the page', async () => {
    useToasts.setState({ toasts: [] });
    vi.spyOn(window, 'open').mockReturnValue(null);
    const assign = vi.spyOn(window.location, 'assign').mockImplementation(() => {});
    await createWebPlatform().openUrl('https://kelo.test/a?b=1');
    expect(useToasts.getState().toasts).toMatchObject([
      { message: `${POPUP_BLOCKED}https://kelo.test/a?b=1`, tone: 'error' },
    ]);
    expect(assign).not.toHaveBeenCalled();
  });

  it.each([
    'javascript:alert(document.cookie)',
    'JavaScript:alert(1)',
    'data:text/html,<script>alert(1)</script>',
    'file:///etc/passwd',
    'kelochat://c/news',
    'ftp://files.test/',
    '/relative/path',
  ])('refuses %s and navigates nowhere', async (url) => {
    const assign = vi.spyOn(window.location, 'assign').mockImplementation(() => {});
    await expect(createWebPlatform().openUrl(url)).rejects.toThrow();
    expect(assign).not.toHaveBeenCalled();
  });
});

describe('deepLinks.current', () => {
  it.each([
    { path: '/join/AbC123xyz', links: true, historyAfter: '/' },
    { path: '/app/c/kelo_news', links: true, historyAfter: '/' },
    {
      path: '/auth/callback?ticket=abcdef',
      links: true,
      historyAfter: '/auth/callback?ticket=abcdef',
    },
    { path: '/join/', links: false, historyAfter: '/join/' },
    { path: '/c/name/extra', links: false, historyAfter: '/c/name/extra' },
    { path: '/', links: false, historyAfter: '/' },
  ])('$path', async ({ path, links, historyAfter }) => {
    window.history.replaceState(null, '', path);
    const href = window.location.href;
    await expect(createWebPlatform().deepLinks.current()).resolves.toEqual(links ? [href] : []);
    expect(window.location.pathname + window.location.search).toBe(historyAfter);
  });

  it('links that arrive later never reach the handler', async () => {
    const handler = vi.fn();
    const stop = await createWebPlatform().deepLinks.listen(handler);
    stop();
    expect(handler).not.toHaveBeenCalled();
  });
});

describe('deviceName', () => {
  it.each([
    [
      'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36 Edg/120.0',
      'Edge · Windows',
    ],
    [
      'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/156.0 Safari/537.36',
      'Chrome · Linux',
    ],
    [
      'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0; rv:121.0) Gecko/20100101 Firefox/121.0',
      'Firefox · macOS',
    ],
    [
      'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15',
      'Safari · macOS',
    ],
    [
      'Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Mobile Safari/537.36',
      'Chrome · Android',
    ],
    ['curl/8.0', 'Browser · Linux'],
  ])('%s', (userAgent, name) => {
    expect(browserDeviceName(userAgent)).toBe(name);
  });
});

describe('http', () => {
  it('passes method, headers and body and copies the answer', async () => {
    const fetchMock = vi.fn((_url: string, _init: RequestInit) =>
      Promise.resolve(new Response('{"a":1}', { status: 201, headers: { 'X-Thing': 'yes' } })),
    );
    vi.stubGlobal('fetch', fetchMock);
    const response = await createWebPlatform().http({
      method: 'POST',
      url: 'http://api.test/v1/x',
      headers: { Accept: 'application/json' },
      body: '{}',
      timeoutMs: 20000,
    });
    expect(response).toMatchObject({ status: 201, body: '{"a":1}' });
    expect(response.headers['x-thing']).toBe('yes');
    const [url, init] = fetchMock.mock.calls[0] ?? [];
    expect(url).toBe('http://api.test/v1/x');
    expect(init).toMatchObject({
      method: 'POST',
      headers: { Accept: 'application/json' },
      body: '{}',
    });
  });

  it('sends no body when there is none', async () => {
    const fetchMock = vi.fn((_url: string, _init: RequestInit) =>
      Promise.resolve(new Response('')),
    );
    vi.stubGlobal('fetch', fetchMock);
    await createWebPlatform().http({ method: 'GET', url: 'http://api.test/', headers: {} });
    expect(fetchMock.mock.calls[0]?.[1]).not.toHaveProperty('body');
  });

  it('aborts after timeoutMs', async () => {
    vi.useFakeTimers();
    vi.stubGlobal(
      'fetch',
      (_url: string, init: RequestInit) =>
        new Promise((_resolve, reject) => {
          init.signal?.addEventListener('abort', () => reject(new Error('aborted')));
        }),
    );
    const pending = createWebPlatform().http({
      method: 'GET',
      url: 'http://api.test/',
      headers: {},
      timeoutMs: 20000,
    });
    const outcome = expect(pending).rejects.toThrow('aborted');
    await vi.advanceTimersByTimeAsync(20000);
    await outcome;
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe('download', () => {
  it.each([
    { status: 200, outcome: [1, 2, 3] },
    { status: 404, outcome: 'download failed: HTTP 404' },
  ])('answered $status', async ({ status, outcome }) => {
    vi.stubGlobal('fetch', () =>
      Promise.resolve(new Response(new Uint8Array([1, 2, 3]), { status })),
    );
    const download = createWebPlatform().download('https://s3.test/f');
    if (typeof outcome === 'string') await expect(download).rejects.toThrow(outcome);
    else await expect(download).resolves.toEqual(new Uint8Array(outcome));
  });

  const tooLarge = 'download failed: the response body is larger than 4 bytes';
  it.each([
    {
      body: [
        [1, 2],
        [3, 4],
      ],
      declared: null,
      outcome: [1, 2, 3, 4],
    },
    {
      body: [
        [1, 2],
        [3, 4, 5],
      ],
      declared: null,
      outcome: tooLarge,
    },
    { body: [[1]], declared: '5', outcome: tooLarge },
    { body: [], declared: null, outcome: [] },
  ])('with at most 4 bytes: $body (length $declared)', async ({ body, declared, outcome }) => {
    const stream = new ReadableStream<Uint8Array>({
      start(controller) {
        for (const chunk of body) controller.enqueue(new Uint8Array(chunk));
        controller.close();
      },
    });
    const headers: Record<string, string> = declared === null ? {} : { 'content-length': declared };
    vi.stubGlobal('fetch', () => Promise.resolve(new Response(stream, { status: 200, headers })));
    const download = createWebPlatform().download('https://s3.test/f', { maxBytes: 4 });
    if (typeof outcome === 'string') await expect(download).rejects.toThrow(outcome);
    else await expect(download).resolves.toEqual(new Uint8Array(outcome));
  });

  it('with a limit stops reading an endless body once it passes the limit', async () => {
    let cancelled = false;
    const endless = new ReadableStream<Uint8Array>({
      pull(controller) {
        controller.enqueue(new Uint8Array(1024));
      },
      cancel() {
        cancelled = true;
      },
    });
    vi.stubGlobal('fetch', () => Promise.resolve(new Response(endless, { status: 200 })));
    await expect(
      createWebPlatform().download('https://s3.test/f', { maxBytes: 8 * 1024 * 1024 }),
    ).rejects.toThrow('download failed: the response body is larger than 8388608 bytes');
    expect(cancelled).toBe(true);
  });
});

class FakeXhr {
  static last: FakeXhr | undefined;
  status = 0;
  method = '';
  url = '';
  headers: Record<string, string> = {};
  sent: unknown;
  upload: { onprogress: ((event: Partial<ProgressEvent>) => void) | null } = { onprogress: null };
  onload: (() => void) | null = null;
  onerror: (() => void) | null = null;
  onabort: (() => void) | null = null;
  ontimeout: (() => void) | null = null;
  constructor() {
    FakeXhr.last = this;
  }
  open(method: string, url: string) {
    this.method = method;
    this.url = url;
  }
  setRequestHeader(name: string, value: string) {
    this.headers[name] = value;
  }
  send(body: unknown) {
    this.sent = body;
  }
}

describe('upload', () => {
  function startUpload(progress = vi.fn()) {
    vi.stubGlobal('XMLHttpRequest', FakeXhr);
    const bytes = new Uint8Array([9, 8, 7]);
    const upload = createWebPlatform().upload(
      'https://s3.test/put',
      bytes,
      { 'Content-Type': 'image/png', 'x-amz-acl': 'private' },
      progress,
    );
    const xhr = FakeXhr.last as FakeXhr;
    return { upload, xhr, bytes, progress };
  }

  it('PUTs the bytes with every presign header and reports progress', async () => {
    const { upload, xhr, bytes, progress } = startUpload();
    expect([xhr.method, xhr.url, xhr.sent]).toEqual(['PUT', 'https://s3.test/put', bytes]);
    expect(xhr.headers).toEqual({ 'Content-Type': 'image/png', 'x-amz-acl': 'private' });
    xhr.upload.onprogress?.({ lengthComputable: false, loaded: 1, total: 0 });
    xhr.upload.onprogress?.({ lengthComputable: true, loaded: 1, total: 4 });
    xhr.status = 200;
    xhr.onload?.();
    await expect(upload).resolves.toBeUndefined();
    expect(progress.mock.calls).toEqual([[0.25]]);
  });

  it.each([
    { finish: (x: FakeXhr) => ((x.status = 204), x.onload?.()), outcome: null },
    {
      finish: (x: FakeXhr) => ((x.status = 403), x.onload?.()),
      outcome: 'upload failed: HTTP 403',
    },
    { finish: (x: FakeXhr) => x.onerror?.(), outcome: 'upload failed' },
  ])('ends as $outcome', async ({ finish, outcome }) => {
    const { upload, xhr } = startUpload();
    finish(xhr);
    if (outcome === null) await expect(upload).resolves.toBeUndefined();
    else await expect(upload).rejects.toThrow(new Error(outcome));
  });
});

class FakeSocket {
  static last: FakeSocket | undefined;
  sent: string[] = [];
  closed = false;
  onopen: (() => void) | null = null;
  onmessage: ((event: { data: unknown }) => void) | null = null;
  onerror: (() => void) | null = null;
  onclose: ((event: { code: number; reason: string }) => void) | null = null;
  constructor(readonly url: string) {
    FakeSocket.last = this;
  }
  send(data: string) {
    this.sent.push(data);
  }
  close() {
    this.closed = true;
  }
}

describe('connectSocket', () => {
  function handlers() {
    return { onMessage: vi.fn(), onClose: vi.fn(), onError: vi.fn() } satisfies SocketHandlers;
  }

  it('resolves on open and hands on messages, errors and the close', async () => {
    vi.stubGlobal('WebSocket', FakeSocket);
    const h = handlers();
    const pending = createWebPlatform().connectSocket('ws://api.test/v1/ws', h);
    const socket = FakeSocket.last as FakeSocket;
    socket.onopen?.();
    const connection = await pending;
    connection.send('{"type":"ping"}');
    socket.onmessage?.({ data: '{"type":"pong"}' });
    socket.onerror?.();
    socket.onclose?.({ code: 4401, reason: 'unauthorized' });
    connection.close();
    expect(socket.sent).toEqual(['{"type":"ping"}']);
    expect(h.onMessage).toHaveBeenCalledWith('{"type":"pong"}');
    expect(h.onError).toHaveBeenCalledWith('websocket error');
    expect(h.onClose).toHaveBeenCalledWith(4401, 'unauthorized');
    expect(socket.closed).toBe(true);
  });

  it('a socket that fails before opening rejects and never reports a close', async () => {
    vi.stubGlobal('WebSocket', FakeSocket);
    const h = handlers();
    const pending = createWebPlatform().connectSocket('ws://api.test/v1/ws', h);
    const socket = FakeSocket.last as FakeSocket;
    socket.onerror?.();
    socket.onclose?.({ code: 1006, reason: '' });
    await expect(pending).rejects.toThrow('websocket connection failed');
    expect(h.onClose).not.toHaveBeenCalled();
    expect(h.onError).not.toHaveBeenCalled();
  });
});

describe('the rest', () => {
  it('has no DNS control and no push', async () => {
    const platform = createWebPlatform();
    expect(platform).toMatchObject({
      kind: 'web',
      os: 'web',
      oauthPlatform: 'web',
      vibrancy: false,
    });
    expect(platform.dns.supported).toBe(false);
    await expect(platform.dns.setMode({ mode: 'system' })).resolves.toBeUndefined();
    await expect(platform.dns.resolve('api.test')).rejects.toThrow(
      'DNS control is only available in the desktop app',
    );
    await expect(platform.push.supported()).resolves.toBe(false);
    await expect(
      platform.push.register({ projectId: 'p', applicationId: 'a', apiKey: 'k', senderId: 's' }),
    ).resolves.toBeNull();
  });

  it.each([
    {
      offered: false,
      permission: 'granted',
      expected: { permission: false, request: false, shown: 0 },
    },
    {
      offered: true,
      permission: 'denied',
      expected: { permission: false, request: false, shown: 0 },
    },
    {
      offered: true,
      permission: 'granted',
      expected: { permission: true, request: true, shown: 1 },
    },
  ])('notifications offered $offered, $permission', async ({ offered, permission, expected }) => {
    const shown: unknown[] = [];
    class FakeNotification {
      static permission = permission;
      static requestPermission = () => Promise.resolve(permission);
      constructor(title: string, options: { body: string }) {
        shown.push([title, options.body]);
      }
    }
    vi.stubGlobal('Notification', offered ? FakeNotification : undefined);
    const { notifications } = createWebPlatform();
    await expect(notifications.permission()).resolves.toBe(expected.permission);
    await expect(notifications.request()).resolves.toBe(expected.request);
    await notifications.show({ title: 'Anna', body: 'Hi' });
    expect(shown).toHaveLength(expected.shown);
  });
});
