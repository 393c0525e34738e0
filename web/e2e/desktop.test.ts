// The desktop platform in Chromium, over a fake bridge to a Node stand-in of the host, against
// the devserver.
import type { Page } from 'playwright-core';
import { describe, expect, inject, it } from 'vitest';
import { ControlClient } from '../../devserver/src/testing/controlClient';
import { openTestPage } from './support/browser';
import { attachDesktopHost } from './support/desktopHost';
import { useHarnessPage } from './support/harnessPage';
import type { HostStandIn } from './support/hostStandIn';
import { signIn } from './support/signIn';

const PHONE = '+79997654321';
const server = new ControlClient(inject('apiUrl'));

declare global {
  interface Window {
    socketLog?: string[];
  }
}

let host: HostStandIn;
const tab = useHarnessPage(server, inject('pageUrl'), async (context) => {
  host = await attachDesktopHost(context);
});

/** Opens a socket through the platform; its events are written to `window.socketLog`. */
function openSocket(page: Page): Promise<void> {
  return page.evaluate(async () => {
    const kelo = window.kelo!;
    const log: string[] = (window.socketLog = []);
    const connection = await kelo.platform.connectSocket(kelo.WS_URL, {
      onMessage: (data) => log.push(`message ${data}`),
      onClose: (code, reason) => log.push(`close ${code} ${reason}`),
      onError: (message) => log.push(`error ${message}`),
    });
    log.push('connected');
    (window as unknown as { connection: typeof connection }).connection = connection;
  });
}

const socketLog = (page: Page) => page.evaluate(() => window.socketLog ?? []);

describe('the desktop platform', () => {
  it('loads the desktop implementation only and names the device', async () => {
    const identity = await tab.page.evaluate(async () => {
      const { platform } = window.kelo!;
      return { kind: platform.kind, os: platform.os, name: await platform.deviceName() };
    });
    expect(identity).toEqual({ kind: 'desktop', os: 'linux', name: 'kelo-e2e · Linux 6.1.0' });
    expect(tab.scripts.some((name) => /\/desktop-[\w-]+\.js$/.test(name))).toBe(true);
    expect(tab.scripts.some((name) => /\/web-[\w-]+\.js$/.test(name))).toBe(false);
  });

  it('signs in over net_fetch and keeps the refresh token in the host credential store', async () => {
    const refreshToken = await signIn(tab.page, server, PHONE);
    expect(host.secrets.get('refresh_token')).toBe(refreshToken);
    const pageStorage = await tab.page.evaluate(async () => ({
      keys: Object.keys(localStorage).filter((key) => key.startsWith('kelo.vault.')),
      databases: (await indexedDB.databases()).map((db) => db.name),
    }));
    expect(pageStorage).toEqual({ keys: [], databases: [] });

    await tab.page.reload();
    await openTestPage(tab.page, tab.page.url(), 'kelo');
    host.fetched.length = 0;
    const me = await tab.page.evaluate(() => window.kelo!.api.me.get());
    expect(me.phone).toBe(PHONE);
    const [refresh, profile] = host.fetched;
    expect(refresh?.url).toBe(`${server.url}/v1/auth/refresh`);
    expect(profile?.url).toBe(`${server.url}/v1/me`);
    for (const request of [refresh, profile]) {
      expect(request?.headers).toMatchObject({
        'X-Kelo-Client': '0.3.0',
        Accept: 'application/json',
      });
    }
    expect(refresh?.headers).not.toHaveProperty('Authorization');
    expect(profile?.headers.Authorization).toMatch(/^Bearer .+/);
    expect(host.secrets.get('refresh_token')).not.toBe(refreshToken);
  });

  it('numbers every command call of a page load from 1', async () => {
    await tab.page.reload();
    await openTestPage(tab.page, tab.page.url(), 'kelo');
    const before = host.calls.length;
    await tab.page.evaluate(async () => {
      const { secureStore } = window.kelo!.platform;
      await Promise.all([secureStore.get('a'), secureStore.get('b'), secureStore.get('c')]);
    });
    const numbers = host.calls.slice(before).map((call) => Number(call.headers['x-kelo-call']));
    expect(numbers).toHaveLength(3);
    expect(numbers[1]).toBe((numbers[0] ?? 0) + 1);
    expect(numbers[2]).toBe((numbers[0] ?? 0) + 2);
  });

  it('a realtime socket over the host bridge authenticates and closes', async () => {
    await signIn(tab.page, server, PHONE);
    await openSocket(tab.page);
    await tab.page.evaluate(async () => {
      const token = await window.kelo!.session.getAccessToken();
      const { connection } = window as unknown as { connection: { send(d: string): void } };
      connection.send(JSON.stringify({ type: 'auth', accessToken: token }));
    });
    await expect.poll(() => socketLog(tab.page)).toContainEqual(expect.stringMatching(/auth\.ok/));
    await tab.page.evaluate(() => {
      (window as unknown as { connection: { close(): void } }).connection.close();
    });
    await expect.poll(() => host.called('ws_close').length).toBe(1);
    const [connect] = host.called('ws_connect');
    expect(connect?.args).toMatchObject({ url: server.url.replace('http', 'ws') + '/v1/ws' });
    expect(connect?.args.onEvent).toEqual({ __channel: expect.any(Number) as number });
  });

  it('a socket whose closed arrives before ws_connect answers reports that close once', async () => {
    // Anything but `auth` first is a protocol error: the server closes at once with 4400.
    host.earlyFrame = JSON.stringify({ type: 'ping' });
    await openSocket(tab.page);
    const log = await socketLog(tab.page);
    expect(log.filter((entry) => entry.startsWith('close'))).toHaveLength(1);
    expect(log[0]).toMatch(/^close 4400/);
    expect(log.at(-1)).toBe('connected');
    // Sending on it reaches onError with the host's text.
    await tab.page.evaluate(() => {
      (window as unknown as { connection: { send(d: string): void } }).connection.send('{}');
    });
    await expect.poll(() => socketLog(tab.page)).toContain('error socket is closed');
  });

  it.each<{ status: number; headers: Record<string, string>; forwarded?: string; outcome: string }>(
    [
      {
        status: 204,
        headers: { 'Content-Type': 'image/png' },
        forwarded: 'image/png',
        outcome: 'ok',
      },
      {
        status: 200,
        headers: { 'content-type': 'image/png' },
        forwarded: undefined,
        outcome: 'ok',
      },
      { status: 403, headers: {}, forwarded: undefined, outcome: 'upload failed: HTTP 403' },
    ],
  )('an upload answered $status', async ({ status, headers, forwarded, outcome }) => {
    host.uploadStatus = status;
    const result = await tab.page.evaluate(
      ({ headers }) =>
        window
          .kelo!.platform.upload('http://127.0.0.1:9/put?sig=abc', new Uint8Array([5, 6, 7]), {
            ...headers,
            'x-amz-meta-name': 'kept out',
          })
          .then(
            () => 'ok',
            (failure: unknown) => (failure instanceof Error ? failure.message : String(failure)),
          ),
      { headers },
    );
    expect(result).toBe(outcome);
    const [call] = host.called('net_upload');
    expect(call?.bytes).toEqual(Buffer.from([5, 6, 7]));
    expect(call?.headers['x-kelo-url']).toBe('http://127.0.0.1:9/put?sig=abc');
    expect(call?.headers['x-kelo-method']).toBe('PUT');
    expect(call?.headers['x-kelo-content-type']).toBe(forwarded);
    expect(call?.headers).not.toHaveProperty('x-amz-meta-name');
  });

  it('deep links that arrive later reach the listener', async () => {
    await tab.page.evaluate(async () => {
      const log: string[] = (window.socketLog = []);
      await window.kelo!.platform.deepLinks.listen((urls) => log.push(...urls));
    });
    await host.emit('deep-link://new-url', ['kelochat://join/AbC123']);
    await expect.poll(() => socketLog(tab.page)).toEqual(['kelochat://join/AbC123']);
  });

  it('openUrl goes to the opener, which refuses what its scope does not admit', async () => {
    const outcomes = await tab.page.evaluate(async () => {
      const { platform } = window.kelo!;
      const attempt = (url: string) =>
        platform.openUrl(url).then(
          () => 'opened',
          (failure: unknown) => String(failure),
        );
      return [await attempt('https://kelo.test/about'), await attempt('javascript:alert(1)')];
    });
    expect(outcomes).toEqual(['opened', 'not allowed']);
    expect(host.opened).toEqual(['https://kelo.test/about']);
  });
});
