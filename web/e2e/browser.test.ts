// The browser platform in Chromium against the devserver.
import type { Page, Request } from 'playwright-core';
import { describe, expect, inject, it } from 'vitest';
import { ControlClient } from '../../devserver/src/testing/controlClient';
import { openTestPage } from './support/browser';
import { useHarnessPage } from './support/harnessPage';
import { signIn } from './support/signIn';

const PHONE = '+79991234567';
const server = new ControlClient(inject('apiUrl'));
const tab = useHarnessPage(server, inject('pageUrl'));

const storageOf = (page: Page) =>
  page.evaluate(() => ({
    local: { ...localStorage },
    session: { ...sessionStorage },
  }));

describe('the browser platform', () => {
  it('loads the browser implementation only', async () => {
    await expect(tab.page.evaluate(() => window.kelo!.platform.kind)).resolves.toBe('web');
    expect(tab.scripts.some((name) => /\/web-[\w-]+\.js$/.test(name))).toBe(true);
    expect(tab.scripts.some((name) => /\/desktop-[\w-]+\.js$/.test(name))).toBe(false);
  });

  it('keeps the refresh token encrypted and finds the session again after a reload', async () => {
    const refreshToken = await signIn(tab.page, server, PHONE);
    const { local, session } = await storageOf(tab.page);
    expect(Object.keys(local)).toContain('kelo.vault.refresh_token');
    expect(local['kelo.vault.refresh_token']).toMatch(/^[A-Za-z0-9+/]{16}\.[A-Za-z0-9+/]+=*$/);
    expect(JSON.stringify(local)).not.toContain(refreshToken);
    expect(JSON.stringify(session)).not.toContain(refreshToken);
    expect(
      await tab.page.evaluate(async () => (await indexedDB.databases()).map((db) => db.name)),
    ).toContain('kelo-vault');

    await tab.page.reload();
    await openTestPage(tab.page, tab.page.url(), 'kelo');
    const me = await tab.page.evaluate(async () => {
      const kelo = window.kelo!;
      return { hasSession: await kelo.session.hasSession(), me: await kelo.api.me.get() };
    });
    expect(me.hasSession).toBe(true);
    expect(me.me.phone).toBe(PHONE);
    // The refresh rotated the stored token.
    const after = await storageOf(tab.page);
    expect(after.local['kelo.vault.refresh_token']).not.toBe(local['kelo.vault.refresh_token']);
    expect(JSON.stringify(after.local)).not.toContain(refreshToken);
  });

  it('a refresh and an authenticated call carry the client headers', async () => {
    await signIn(tab.page, server, PHONE);
    await tab.page.reload();
    await openTestPage(tab.page, tab.page.url(), 'kelo');
    const sent: Request[] = [];
    tab.page.on('request', (request) => {
      if (request.url().startsWith(server.url) && request.method() !== 'OPTIONS') {
        sent.push(request);
      }
    });
    const accessToken = await tab.page.evaluate(async () => {
      const kelo = window.kelo!;
      await kelo.api.me.get();
      return kelo.session.getAccessToken();
    });
    const [refresh, me] = await Promise.all(
      sent.map(async (r) => ({ path: new URL(r.url()).pathname, headers: await r.allHeaders() })),
    );
    expect(refresh?.path).toBe('/v1/auth/refresh');
    expect(me?.path).toBe('/v1/me');
    for (const request of [refresh, me]) {
      expect(request?.headers['x-kelo-client']).toBe('0.3.0');
      expect(request?.headers.accept).toBe('application/json');
    }
    expect(refresh?.headers.authorization).toBeUndefined();
    expect(me?.headers.authorization).toBe(`Bearer ${accessToken}`);
  });

  it('an expired access token is refreshed once and the call repeated', async () => {
    await signIn(tab.page, server, PHONE);
    await server.control('POST', 'failures', {
      method: 'GET',
      path: '/v1/me',
      status: 401,
      error: { code: 'unauthorized', message: 'access token expired' },
      times: 3,
    });
    const served = async () =>
      (
        (await server.control('GET', 'log')) as {
          requests: { method: string; path: string; status: number }[];
        }
      ).requests.map((r) => `${r.method} ${r.path} ${r.status}`);
    // Holds the refresh back until all three refusals have come while it is in flight.
    await server.hold({ method: 'POST', path: '/v1/auth/refresh', times: 1 });
    const outcome = tab.page.evaluate(async () => {
      const kelo = window.kelo!;
      const all = await Promise.all([kelo.api.me.get(), kelo.api.me.get(), kelo.api.me.get()]);
      return all.map((me) => me.phone);
    });
    await expect.poll(() => server.held()).toHaveLength(1);
    await expect
      .poll(async () => (await served()).filter((call) => call === 'GET /v1/me 401'))
      .toHaveLength(3);
    await server.release();
    expect(await outcome).toEqual([PHONE, PHONE, PHONE]);
    const calls = await served();
    expect(calls.filter((call) => call.startsWith('POST /v1/auth/refresh '))).toHaveLength(1);
    expect(calls.filter((call) => call.startsWith('GET /v1/me '))).toHaveLength(6);
  });

  it('a session ended elsewhere signs out at the next refresh', async () => {
    await signIn(tab.page, server, PHONE);
    const current = await tab.page.evaluate(async () => {
      const { sessions } = await window.kelo!.api.auth.sessions();
      return sessions.find((s) => s.current)?.id;
    });
    await server.control('POST', `sessions/${current}/revoke`);
    const outcome = await tab.page.evaluate(async () => {
      const kelo = window.kelo!;
      const token = await kelo.session.refresh(true);
      return { token, signOuts: kelo.signOuts, hasSession: await kelo.session.hasSession() };
    });
    expect(outcome).toEqual({ token: undefined, signOuts: ['session_revoked'], hasSession: false });
    expect((await storageOf(tab.page)).local).not.toHaveProperty('kelo.vault.refresh_token');
  });

  it('a transport failure reads "Нет соединения с сервером"', async () => {
    await server.control('POST', 'failures', { path: '/v1/app/config', drop: true, times: 1 });
    const text = await tab.page.evaluate(async () => {
      const kelo = window.kelo!;
      return kelo.api.app.config().then(
        () => 'answered',
        (failure: unknown) => kelo.humanError(failure),
      );
    });
    expect(text).toBe('Нет соединения с сервером');
  });

  it('openUrl refuses a javascript: address and nothing navigates', async () => {
    const before = tab.page.url();
    const refused = await tab.page.evaluate(() =>
      window.kelo!.platform.openUrl('javascript:document.title="owned"').then(
        () => false,
        () => true,
      ),
    );
    expect(refused).toBe(true);
    expect(tab.page.url()).toBe(before);
    await expect(tab.page.title()).resolves.not.toBe('owned');
  });

  it('a link opens in a new tab with neither an opener nor a referrer, inside the click', async () => {
    const target = new URL('?opened', tab.page.url()).href;
    await tab.page.evaluate((url) => {
      const button = document.createElement('button');
      button.textContent = 'open';
      button.onclick = () => void window.kelo!.platform.openUrl(url);
      document.body.append(button);
    }, target);
    const before = tab.page.url();
    const [opened] = await Promise.all([
      tab.page.context().waitForEvent('page'),
      tab.page.getByRole('button', { name: 'open' }).click(),
    ]);
    await opened.waitForURL(target);
    await expect(
      opened.evaluate(() => ({ opener: window.opener as unknown, referrer: document.referrer })),
    ).resolves.toEqual({ opener: null, referrer: '' });
    expect(tab.page.url()).toBe(before);
  });

  it('a new server address ends the session before the page reloads onto it', async () => {
    await signIn(tab.page, server, PHONE);
    const other = 'http://localhost:9';
    await Promise.all([
      tab.page.waitForEvent('load'),
      tab.page.evaluate((address) => {
        void window.kelo!.changeApiUrl(address);
      }, other),
    ]);
    await openTestPage(tab.page, tab.page.url(), 'kelo');
    const { local } = await storageOf(tab.page);
    expect(local).toMatchObject({ 'kelo.apiUrl': other, 'kelo.apiUrl.lanKept': '1' });
    expect(local).not.toHaveProperty('kelo.vault.refresh_token');
    await expect(tab.page.evaluate(() => window.kelo!.API_URL)).resolves.toBe(other);
    await expect(tab.page.evaluate(() => window.kelo!.WS_URL)).resolves.toBe(
      'ws://localhost:9/v1/ws',
    );
  });
});
