import { describe, expect, it, vi } from 'vitest';
import { FakeHost, HostFailure, RawBytes, type HostCall } from '../testing/fakeHost';
import { createDesktopPlatform } from './desktop';
import type { KeloBridge, Platform, SocketHandlers } from './types';

function desktop(os?: KeloBridge['os']) {
  const host = new FakeHost(os);
  const platform = createDesktopPlatform({ bridge: host.bridge, fetch: host.fetch });
  return { host, platform };
}

function socketHandlers() {
  return { onMessage: vi.fn(), onClose: vi.fn(), onError: vi.fn() } satisfies SocketHandlers;
}

const RESPONSE = { status: 418, headers: { 'x-a': 'b' }, body: 'teapot' };
const RESOLUTION = { addresses: ['10.0.0.1', '::1'], source: 'doh' };
const PUSH = { projectId: 'p', applicationId: 'a', apiKey: 'k', senderId: 's' };

interface CommandRow {
  run: (platform: Platform) => Promise<unknown>;
  command: string;
  args: Record<string, unknown>;
  answer: unknown;
  result: unknown;
}

// prettier-ignore
const COMMANDS: Record<string, CommandRow> = {
  'http': { run: (p) => p.http({ method: 'GET', url: 'https://x.test/', headers: { A: '1' }, timeoutMs: 20000 }), command: 'net_fetch', args: { request: { method: 'GET', url: 'https://x.test/', headers: { A: '1' }, timeoutMs: 20000 } }, answer: RESPONSE, result: RESPONSE },
  'download as raw bytes': { run: (p) => p.download('https://s3.test/f'), command: 'net_download', args: { url: 'https://s3.test/f' }, answer: new RawBytes(new Uint8Array([1, 2, 255])), result: new Uint8Array([1, 2, 255]) },
  'download with a limit': { run: (p) => p.download('https://s3.test/f', { maxBytes: 8 }), command: 'net_download', args: { url: 'https://s3.test/f', maxBytes: 8 }, answer: [7], result: new Uint8Array([7]) },
  'download as a list of numbers': { run: (p) => p.download('https://s3.test/f'), command: 'net_download', args: { url: 'https://s3.test/f' }, answer: [7, 8, 9], result: new Uint8Array([7, 8, 9]) },
  'secureStore.get': { run: (p) => p.secureStore.get('refresh_token'), command: 'secure_get', args: { key: 'refresh_token' }, answer: 'secret', result: 'secret' },
  'secureStore.get of nothing': { run: (p) => p.secureStore.get('e2ee_sk'), command: 'secure_get', args: { key: 'e2ee_sk' }, answer: null, result: null },
  'secureStore.set': { run: (p) => p.secureStore.set('e2ee_pk', 'pk'), command: 'secure_set', args: { key: 'e2ee_pk', value: 'pk' }, answer: null, result: undefined },
  'secureStore.delete': { run: (p) => p.secureStore.delete('refresh_token'), command: 'secure_delete', args: { key: 'refresh_token' }, answer: null, result: undefined },
  'dns.setMode custom': { run: (p) => p.dns.setMode({ mode: 'custom', url: 'https://doh.test/q' }), command: 'net_set_dns', args: { mode: { mode: 'custom', url: 'https://doh.test/q' } }, answer: null, result: undefined },
  'dns.setMode system': { run: (p) => p.dns.setMode({ mode: 'system' }), command: 'net_set_dns', args: { mode: { mode: 'system' } }, answer: null, result: undefined },
  'dns.resolve': { run: (p) => p.dns.resolve('api.test'), command: 'net_resolve', args: { host: 'api.test' }, answer: RESOLUTION, result: RESOLUTION },
  'push.supported': { run: (p) => p.push.supported(), command: 'push_supported', args: {}, answer: false, result: false },
  'push.register': { run: (p) => p.push.register(PUSH), command: 'push_token', args: { config: PUSH }, answer: null, result: null },
  'openUrl': { run: (p) => p.openUrl('https://kelo.test/x'), command: 'plugin:opener|open_url', args: { url: 'https://kelo.test/x' }, answer: null, result: undefined },
  'setWindowTheme dark': { run: (p) => p.setWindowTheme('dark'), command: 'plugin:window|set_theme', args: { label: 'main', value: 'dark' }, answer: null, result: undefined },
  'setWindowTheme system': { run: (p) => p.setWindowTheme('system'), command: 'plugin:window|set_theme', args: { label: 'main', value: null }, answer: null, result: undefined },
  'deepLinks.current': { run: (p) => p.deepLinks.current(), command: 'plugin:deep-link|get_current', args: {}, answer: ['kelochat://c/news'], result: ['kelochat://c/news'] },
  'deepLinks.current of nothing': { run: (p) => p.deepLinks.current(), command: 'plugin:deep-link|get_current', args: {}, answer: null, result: [] },
};

describe('commands', () => {
  it.each(Object.entries(COMMANDS))('%s', async (_name, row) => {
    const { host, platform } = desktop();
    host.on(row.command, () => row.answer);
    await expect(row.run(platform)).resolves.toEqual(row.result);
    expect(host.calls.map((call) => [call.name, call.args])).toEqual([[row.command, row.args]]);
  });

  it('a command failure rejects with the host text itself', async () => {
    const { host, platform } = desktop();
    host.on('net_resolve', () => new HostFailure('no addresses for nowhere.test'));
    await expect(platform.dns.resolve('nowhere.test')).rejects.toBe(
      'no addresses for nowhere.test',
    );
  });

  it('every call is numbered in the order the page made it', async () => {
    const { host, platform } = desktop();
    host.on('secure_get', () => null);
    await Promise.all([
      platform.secureStore.get('a'),
      platform.secureStore.get('b'),
      platform.secureStore.get('c'),
    ]);
    expect(host.calls.map((call) => [call.args.key, call.headers['x-kelo-call']])).toEqual([
      ['a', '1'],
      ['b', '2'],
      ['c', '3'],
    ]);
    expect(host.calls[0]?.headers['content-type']).toBe('application/json');
  });

  it('notify is not awaited', async () => {
    const { host, platform } = desktop();
    let finish!: () => void;
    host.on('plugin:notification|notify', () => new Promise<null>((r) => (finish = () => r(null))));
    await platform.notifications.show({ title: 'Anna', body: 'Hi' });
    expect(host.called('plugin:notification|notify')[0]?.args).toEqual({
      options: { title: 'Anna', body: 'Hi' },
    });
    finish();
  });
});

describe('identity', () => {
  it.each([
    { platform: 'windows', os: 'windows', oauth: 'desktop', vibrancy: false },
    { platform: 'linux', os: 'linux', oauth: 'desktop', vibrancy: false },
    { platform: 'macos', os: 'macos', oauth: 'desktop', vibrancy: true },
    { platform: 'android', os: 'android', oauth: 'android', vibrancy: false },
    { platform: 'ios', os: 'ios', oauth: 'android', vibrancy: false },
    { platform: 'freebsd', os: 'linux', oauth: 'desktop', vibrancy: false },
    { platform: undefined, os: 'linux', oauth: 'desktop', vibrancy: false },
  ])('platform name $platform', ({ platform: name, os, oauth, vibrancy }) => {
    const { platform } = desktop(name === undefined ? {} : { platform: name, version: '1' });
    expect(platform).toMatchObject({ kind: 'desktop', os, oauthPlatform: oauth, vibrancy });
    expect(platform.dns.supported).toBe(true);
  });

  it.each([
    { os: 'linux', hostname: () => 'box', name: 'box · Linux 6.1.0' },
    { os: 'windows', hostname: () => 'PC-1', name: 'PC-1 · Windows 6.1.0' },
    { os: 'linux', hostname: () => null, name: 'Linux 6.1.0' },
    { os: 'macos', hostname: () => new HostFailure('not allowed'), name: 'macOS 6.1.0' },
  ])('device name on $os with host name $name', async ({ os, hostname, name }) => {
    const { host, platform } = desktop({ platform: os, version: '6.1.0' });
    host.on('plugin:os|hostname', hostname);
    await expect(platform.deviceName()).resolves.toBe(name);
  });
});

describe('upload', () => {
  const BYTES = new Uint8Array([0, 1, 2, 250]);

  it.each<{ headers: Record<string, string>; forwarded: string | undefined }>([
    { headers: { 'Content-Type': 'image/png', 'x-amz-acl': 'private' }, forwarded: 'image/png' },
    { headers: { 'content-type': 'image/png' }, forwarded: undefined },
    { headers: { 'CONTENT-TYPE': 'image/png' }, forwarded: undefined },
    { headers: { 'Content-Type': '' }, forwarded: undefined },
    { headers: {}, forwarded: undefined },
  ])('presign headers $headers: content type $forwarded', async ({ headers, forwarded }) => {
    const { host, platform } = desktop({ platform: 'windows', version: '10' });
    host.on('net_upload', () => 200);
    const progress = vi.fn();
    await platform.upload('https://s3.test/put?sig=1', BYTES, headers, progress);
    const [call] = host.called('net_upload');
    expect(call?.bytes).toEqual(BYTES);
    const sent = Object.fromEntries(
      Object.entries(call?.headers ?? {}).filter(
        ([name]) => name.startsWith('x-kelo-') && name !== 'x-kelo-call',
      ),
    );
    expect(sent).toEqual({
      'x-kelo-url': 'https://s3.test/put?sig=1',
      'x-kelo-method': 'PUT',
      ...(forwarded ? { 'x-kelo-content-type': forwarded } : {}),
    });
    expect(call?.headers['content-type']).toBe('application/octet-stream');
    expect(call?.headers).not.toHaveProperty('x-amz-acl');
    expect(progress).not.toHaveBeenCalled();
  });

  it.each([
    { status: 200, outcome: 'resolves' },
    { status: 204, outcome: 'resolves' },
    { status: 299, outcome: 'resolves' },
    { status: 199, outcome: 'upload failed: HTTP 199' },
    { status: 300, outcome: 'upload failed: HTTP 300' },
    { status: 403, outcome: 'upload failed: HTTP 403' },
  ])('answered with $status: $outcome', async ({ status, outcome }) => {
    const { host, platform } = desktop();
    host.on('net_upload', () => status);
    const upload = platform.upload('https://s3.test/put', BYTES, {});
    if (outcome === 'resolves') await expect(upload).resolves.toBeUndefined();
    else await expect(upload).rejects.toThrow(new Error(outcome));
  });

  it('on android the bytes travel as JSON with standard Base64', async () => {
    const { host, platform } = desktop({ platform: 'android', version: '14' });
    host.on('net_upload', () => 201);
    const big = new Uint8Array(70_000).map((_, i) => i % 256);
    await platform.upload('https://s3.test/put', big, { 'Content-Type': 'video/mp4' });
    const [call] = host.called('net_upload');
    expect(call?.args).toEqual({
      url: 'https://s3.test/put',
      method: 'PUT',
      contentType: 'video/mp4',
      data: Buffer.from(big).toString('base64'),
    });
  });
});

describe('sockets', () => {
  async function connected(onConnect: (call: HostCall, host: FakeHost) => unknown = () => 5) {
    const { host, platform } = desktop();
    host.on('ws_connect', (call) => onConnect(call, host));
    const handlers = socketHandlers();
    const connection = await platform.connectSocket('wss://api.test/v1/ws', handlers);
    const channel = FakeHost.channelOf(host.called('ws_connect')[0], 'onEvent');
    return { host, handlers, connection, channel };
  }

  it('opens with the URL and a fresh channel, and hands on events in seq order', async () => {
    const { host, handlers, channel } = await connected();
    expect(host.called('ws_connect')[0]?.args.url).toBe('wss://api.test/v1/ws');
    host.deliver(channel, 0, { type: 'open' });
    host.deliver(channel, 2, { type: 'message', data: 'second' });
    host.deliver(channel, 1, { type: 'message', data: 'first' });
    expect(handlers.onMessage.mock.calls).toEqual([['first'], ['second']]);
  });

  it('only the first closed reaches onClose; a later error still reaches onError', async () => {
    const { host, handlers, channel } = await connected();
    host.deliver(channel, 0, { type: 'closed', code: 1006, reason: 'connection lost' });
    host.deliver(channel, 1, { type: 'closed', code: 1000, reason: 'again' });
    host.deliver(channel, 2, { type: 'error', message: 'write failed' });
    expect(handlers.onClose.mock.calls).toEqual([[1006, 'connection lost']]);
    expect(handlers.onError.mock.calls).toEqual([['write failed']]);
  });

  it('a closed that arrives before ws_connect answers is reported', async () => {
    const { handlers, connection } = await connected((call, host) => {
      const channel = FakeHost.channelOf(call, 'onEvent');
      host.deliver(channel, 0, { type: 'open' });
      host.deliver(channel, 1, { type: 'closed', code: 4401, reason: 'unauthorized' });
      return 9;
    });
    expect(handlers.onClose.mock.calls).toEqual([[4401, 'unauthorized']]);
    expect(connection).toBeDefined();
  });

  it('send and close go out by id; a failed send reaches onError as text', async () => {
    const { host, handlers, connection } = await connected(() => 12);
    host.on('ws_send', () => new HostFailure('socket is closed')).on('ws_close', () => null);
    expect(() => connection.send('{"type":"ping"}')).not.toThrow();
    await vi.waitFor(() => expect(handlers.onError).toHaveBeenCalledWith('socket is closed'));
    connection.close();
    await vi.waitFor(() => expect(host.called('ws_close')).toHaveLength(1));
    expect(host.called('ws_send')[0]?.args).toEqual({ id: 12, data: '{"type":"ping"}' });
    expect(host.called('ws_close')[0]?.args).toEqual({ id: 12 });
  });

  it('a refused ws_connect rejects with the host text', async () => {
    const { host, platform } = desktop();
    host.on('ws_connect', () => new HostFailure('timeout connecting to 10.0.0.1:443'));
    const handlers = socketHandlers();
    await expect(platform.connectSocket('wss://api.test/v1/ws', handlers)).rejects.toBe(
      'timeout connecting to 10.0.0.1:443',
    );
    const channel = FakeHost.channelOf(host.called('ws_connect')[0], 'onEvent');
    host.deliver(channel, 0, { type: 'closed', code: 1006, reason: '' });
    expect(handlers.onClose).not.toHaveBeenCalled();
  });
});

describe('notifications', () => {
  it('on Windows the permission counts as granted without any prompt', async () => {
    const { host, platform } = desktop({ platform: 'windows', version: '10' });
    await expect(platform.notifications.request()).resolves.toBe(true);
    await expect(platform.notifications.permission()).resolves.toBe(true);
    expect(host.calls).toEqual([]);
  });

  it.each([
    { granted: true, requested: null, result: true, prompts: 0 },
    { granted: false, requested: 'granted', result: true, prompts: 1 },
    { granted: null, requested: 'denied', result: false, prompts: 1 },
  ])(
    'elsewhere: granted $granted, asked $requested',
    async ({ granted, requested, result, prompts }) => {
      const { host, platform } = desktop({ platform: 'linux', version: '6' });
      host
        .on('plugin:notification|is_permission_granted', () => granted)
        .on('plugin:notification|request_permission', () => requested);
      await expect(platform.notifications.request()).resolves.toBe(result);
      expect(host.called('plugin:notification|request_permission')).toHaveLength(prompts);
      // Once the plugin has answered, the page no longer asks.
      const asked = host.calls.length;
      await expect(platform.notifications.permission()).resolves.toBe(result);
      if (prompts) expect(host.calls).toHaveLength(asked);
    },
  );
});

describe('deep links arriving later', () => {
  it('listens to deep-link://new-url and stops again', async () => {
    const { host, platform } = desktop();
    host.on('plugin:event|listen', () => 7).on('plugin:event|unlisten', () => null);
    const handler = vi.fn();
    const stop = await platform.deepLinks.listen(handler);
    const [listen] = host.called('plugin:event|listen');
    expect(listen?.args).toMatchObject({ event: 'deep-link://new-url' });
    const channel = FakeHost.channelOf(listen, 'handler');
    host.deliver(channel, 0, {
      event: 'deep-link://new-url',
      id: 7,
      payload: ['kelochat://join/abc'],
    });
    expect(handler).toHaveBeenCalledWith(['kelochat://join/abc']);
    stop();
    host.deliver(channel, 1, { event: 'deep-link://new-url', id: 7, payload: ['kelochat://c/x'] });
    expect(handler).toHaveBeenCalledTimes(1);
    await vi.waitFor(() =>
      expect(host.called('plugin:event|unlisten')[0]?.args).toEqual({
        event: 'deep-link://new-url',
        eventId: 7,
      }),
    );
  });
});

describe('saved files', () => {
  it('passes on the outcomes of download://outcome and drops malformed ones', async () => {
    const { host, platform } = desktop();
    host.on('plugin:event|listen', () => 3).on('plugin:event|unlisten', () => null);
    const handler = vi.fn();
    await platform.savedFiles.listen(handler);
    const [listen] = host.called('plugin:event|listen');
    expect(listen?.args).toMatchObject({ event: 'download://outcome' });
    const channel = FakeHost.channelOf(listen, 'handler');
    const payloads = [
      { saved: true, name: 'отчёт (1).pdf' },
      { saved: false, error: 'No space left on device' },
      { saved: true },
      { saved: false, name: 'x' },
      { saved: 'yes', name: 'x' },
      null,
    ];
    payloads.forEach((payload, seq) =>
      host.deliver(channel, seq, { event: 'download://outcome', id: 3, payload }),
    );
    expect(handler.mock.calls).toEqual([[payloads[0]], [payloads[1]]]);
  });
});
