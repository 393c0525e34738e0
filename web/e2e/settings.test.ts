// The settings through the page's real entry in Chromium against the devserver: two-step
// verification through the QR code, the profile, privacy, calls, devices, notifications, the
// network card of the browser, the cache and the account's deletion; and screenshots of every
// section in both themes and layouts.
import { execFile } from 'node:child_process';
import { readFile, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { promisify } from 'node:util';
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { base32Decode, totp } from '../../devserver/src/totp';
import { me } from '../../packages/shared/src/testing/fixtures';
import type { FetchedRequest } from './support/hostStandIn';
import { stillScreenshot } from './support/stillScreenshot';
import { settledThroughHost } from './appSupport';
import { COMPACT, SCREENSHOTS, server, ui, useShellSuite, view, WIDE } from './shellSupport';
import { scaledMs } from '../../scripts/test-scale.mjs';

const run = promisify(execFile);
const suite = useShellSuite();

/** Long walks through several sections; the machine may be busy with other suites. */
const WALK_MS = scaledMs(90_000);

let phones = 0;

/** A signed-in phone of the same account. */
const PIXEL = {
  deviceName: 'Pixel 8',
  os: 'android',
  appVersion: '0.3.0',
  ip: '10.0.0.2',
  city: 'Казань',
};

/** An account made through the control API with `fields`; its refresh token. */
async function account(fields: Record<string, unknown> = {}): Promise<string> {
  phones += 1;
  const created = (await server.control('POST', 'users', {
    phone: `+7999555${String(phones).padStart(4, '0')}`,
    displayName: 'Анна Кузнецова',
    username: `anna_${phones}`,
    session: true,
    ...fields,
  })) as { session: { tokens: { refreshToken: string } } };
  return created.session.tokens.refreshToken;
}

async function openSection(page: Page, label: string): Promise<void> {
  await ui(page, 'openSettings', 'profile');
  const dialog = page.getByRole('dialog', { name: 'Настройки' });
  await dialog
    .getByRole('navigation', { name: 'Разделы настроек' })
    .getByRole('button', { name: label })
    .click();
  await dialog.getByRole('heading', { name: label, exact: true }).waitFor();
}

/** The browser's platform, with the messenger's frame shown for a profile of no session. */
async function openInBrowser(options: Parameters<typeof suite.open>[0] = {}): Promise<Page> {
  const { page } = await suite.open({ browserPlatform: true, viewport: WIDE, ...options });
  await view(page, 'auth');
  await page.evaluate((profile) => window.keloApp!.useSession.getState().signIn(profile), me);
  await view(page, 'shell');
  return page;
}

const requests = (fetched: readonly FetchedRequest[], method: string, path: string) =>
  fetched.filter((request) => request.method === method && new URL(request.url).pathname === path);

describe('two-step verification', () => {
  it(
    'enables through the QR code, saves the codes and disables with a trimmed backup code',
    async () => {
      const { page, host } = await suite.open({ refreshToken: await account(), viewport: WIDE });
      await view(page, 'shell');
      await openSection(page, 'Безопасность');
      await page.getByRole('button', { name: 'Включить' }).click();
      const qr = page.getByRole('img', { name: 'QR-код для приложения-аутентификатора' });
      const source = (await qr.getAttribute('src')) ?? '';
      const file = join(tmpdir(), `kelo-qr-${process.pid}-${phones}.png`);
      await writeFile(file, Buffer.from(source.replace(/^data:image\/png;base64,/, ''), 'base64'));
      const { stdout } = await run('zbarimg', ['--quiet', '--raw', file]);
      const decoded = stdout.trim();
      const setup = requests(host.fetched, 'POST', '/v1/me/2fa/setup');
      expect(setup).toHaveLength(1);
      const secret = new URL(decoded).searchParams.get('secret') ?? '';
      expect(decoded).toMatch(/^otpauth:\/\/totp\//);
      expect(secret).not.toBe('');

      const field = page.getByLabel('Код из приложения', { exact: true });
      await field.pressSequentially('12a34567');
      expect(await field.inputValue()).toBe('123456');
      // A wrong code keeps the form and says why.
      await page.getByRole('button', { name: 'Включить' }).click();
      await page.getByRole('alert').waitFor();
      expect(await field.inputValue()).toBe('123456');

      const { now } = (await server.control('GET', 'clock')) as { now: string };
      await field.fill(totp(base32Decode(secret), Date.parse(now)));
      await page.getByRole('button', { name: 'Включить' }).click();
      await page.getByText('Двухэтапная проверка включена').waitFor();
      const codes = await page
        .getByRole('list', { name: 'Резервные коды' })
        .getByRole('listitem')
        .allTextContents();
      expect(codes.length).toBeGreaterThan(0);

      const download = page.waitForEvent('download');
      await page.getByRole('button', { name: 'Скачать .txt' }).click();
      const saved = await download;
      expect(saved.suggestedFilename()).toBe('kelo-chat-backup-codes.txt');
      expect(await readFile((await saved.path()) ?? '', 'utf8')).toBe(codes.join('\n'));

      await page.getByRole('button', { name: 'Отключить' }).click();
      await page.getByLabel('Код из приложения или резервный код').fill(`  ${codes[0] ?? ''}  `);
      await page.getByRole('button', { name: 'Отключить' }).click();
      await page.getByText('Двухэтапная проверка выключена').waitFor();
      const [disabled] = requests(host.fetched, 'POST', '/v1/me/2fa/disable');
      expect(JSON.parse(disabled?.body ?? '{}')).toEqual({ code: codes[0] });
    },
    WALK_MS,
  );
});

describe('the sections', () => {
  it(
    'profile, privacy, devices and calls send and store what the user chose',
    async () => {
      const token = await account({
        bio: 'Пишу код',
        otherSessions: [
          PIXEL,
          { deviceName: '', os: 'web', appVersion: '', ip: '10.0.0.3', city: null },
        ],
      });
      const { page, host } = await suite.open({ refreshToken: token, viewport: WIDE });
      await view(page, 'shell');

      await openSection(page, 'Профиль');
      await page.getByLabel('О себе').fill('');
      await page.getByRole('button', { name: 'Сохранить' }).click();
      await page.getByText('Профиль сохранён').waitFor();
      const [saved] = requests(host.fetched, 'PATCH', '/v1/me');
      expect(JSON.parse(saved?.body ?? '{}')).toMatchObject({
        bio: null,
        displayName: 'Анна Кузнецова',
      });

      await openSection(page, 'Конфиденциальность');
      const lastSeen = page.getByRole('switch', { name: 'Скрывать время визита и «в сети»' });
      // A held answer: the second click lands while the first change is being saved.
      await server.hold({ method: 'PATCH', path: '/v1/me', times: 1 });
      await lastSeen.click();
      await expect.poll(() => server.held()).toEqual([{ method: 'PATCH', path: '/v1/me' }]);
      await lastSeen.click({ force: true });
      await server.release();
      await expect.poll(() => lastSeen.getAttribute('aria-checked')).toBe('true');
      // A change the second click left waiting would have gone once the answer was in.
      await settledThroughHost(page);
      expect(
        requests(host.fetched, 'PATCH', '/v1/me').map((r) => JSON.parse(r.body ?? '{}') as unknown),
      ).toEqual([expect.anything(), { hideLastSeen: true }]);

      await openSection(page, 'Устройства');
      await page.getByText('Pixel 8').waitFor();
      expect(await page.getByText('Устройство', { exact: true }).count()).toBe(1);
      expect(await page.getByText('· это устройство').count()).toBe(1);
      expect(await page.getByRole('button', { name: 'Завершить', exact: true }).count()).toBe(2);
      await page.getByRole('button', { name: 'Завершить все другие сеансы' }).click();
      await page.getByText('Другие сеансы завершены').waitFor();
      await expect.poll(() => page.getByText('Pixel 8').count()).toBe(0);
      expect(await page.getByRole('button', { name: 'Завершить все другие сеансы' }).count()).toBe(
        0,
      );

      await openSection(page, 'Звонки и камера');
      await page.getByRole('radio', { name: '2K' }).click();
      expect(await page.evaluate(() => window.keloApp!.useSettings.getState().camera)).toEqual({
        resolution: '1440p',
        fps: 30,
      });
      await page.evaluate(() => {
        const asked: unknown[] = [];
        (window as { keloAsked?: unknown[] }).keloAsked = asked;
        navigator.mediaDevices.getUserMedia = (constraints) => {
          asked.push(constraints);
          return Promise.reject(new DOMException('denied', 'NotAllowedError'));
        };
      });
      await page.getByRole('button', { name: 'Проверить камеру' }).click();
      await page.getByText('Камера недоступна. Разрешите доступ в настройках системы').waitFor();
      const asked = await page.evaluate(() => (window as { keloAsked?: unknown[] }).keloAsked);
      expect(asked).toEqual([{ video: { height: { ideal: 1440 }, frameRate: { ideal: 30 } } }]);

      const noise = page.getByRole('switch', { name: 'Шумоподавление' });
      expect(await noise.getAttribute('aria-checked')).toBe('true');
      await page.getByRole('switch', { name: 'Музыкальный режим' }).click();
      expect(await noise.getAttribute('aria-checked')).toBe('false');
      await page.getByRole('switch', { name: 'Музыкальный режим' }).click();
      expect(await noise.getAttribute('aria-checked')).toBe('true');
    },
    WALK_MS,
  );

  it('a refused notification permission keeps notifications off', async () => {
    const page = await openInBrowser({
      settings: { notifications: false },
      prepare: async (context) => {
        await context.addInitScript(() => {
          Object.defineProperty(Notification, 'permission', { get: () => 'denied' });
          Notification.requestPermission = () => Promise.resolve('denied');
        });
      },
    });
    await openSection(page, 'Уведомления');
    await page.getByRole('switch', { name: 'Показывать уведомления' }).click();
    await page.getByText('Разрешите уведомления в настройках системы').waitFor();
    expect(await page.evaluate(() => window.keloApp!.useSettings.getState().notifications)).toBe(
      false,
    );
  });

  it('the browser shows its network card with the choices disabled', async () => {
    const page = await openInBrowser();
    await openSection(page, 'Сеть и DNS');
    await page.getByText(/Управление DNS доступно в приложении/).waitFor();
    for (const radio of await page.getByRole('radio').all())
      expect(await radio.isDisabled()).toBe(true);
    expect(await page.getByRole('button', { name: 'Проверить' }).count()).toBe(0);
  });

  it('a stored custom DoH address the host refuses at start-up is named in the network section', async () => {
    const { page } = await suite.open({
      signedIn: true,
      settings: { dns: { mode: 'custom', url: 'http://doh.example/resolve' } },
    });
    await openSection(page, 'Сеть и DNS');
    const dialog = page.getByRole('dialog', { name: 'Настройки' });
    const refusal = dialog.getByRole('alert').filter({ hasText: 'Сохранённые настройки DNS' });
    expect(await refusal.textContent()).toContain('custom DoH endpoint must use https');
    const field = dialog.getByLabel('Адрес DoH JSON API');
    expect(await field.inputValue()).toBe('http://doh.example/resolve');

    await field.fill('https://doh.example/resolve');
    await dialog.getByRole('button', { name: 'Применить' }).click();
    await page.getByText('Настройки DNS применены').waitFor();
    await refusal.waitFor({ state: 'detached' });
    expect(await page.evaluate(() => window.keloApp!.useSettings.getState().dns)).toEqual({
      mode: 'custom',
      url: 'https://doh.example/resolve',
    });
  });

  it('at 500 px in the tab a section opens in place and no dialog opens', async () => {
    const { page } = await suite.open({ signedIn: true, viewport: { width: 500, height: 800 } });
    await ui(page, 'setMobileTab', 'settings');
    await page.getByRole('button', { name: 'Оформление' }).click();
    await page.getByRole('button', { name: '← Все настройки' }).waitFor();
    expect(await page.getByRole('dialog').count()).toBe(0);
    expect(await page.evaluate(() => window.keloApp!.useUi.getState().settingsOpen)).toBe(false);
    await page.getByRole('button', { name: '← Все настройки' }).click();
    await page.getByRole('navigation', { name: 'Разделы настроек' }).waitFor();
  });
});

describe('the account', () => {
  /** Plays the system browser on the consent page the host was asked to open: the return link. */
  async function approveInBrowser(authUrl: string, identity: string): Promise<string> {
    const flow = new URL(authUrl).searchParams.get('flow') ?? '';
    const approve = new URL('/oauth/google/approve', authUrl);
    approve.search = new URLSearchParams({ flow, identity }).toString();
    const answer = await fetch(approve, { redirect: 'manual' });
    return answer.headers.get('location') ?? '';
  }

  it(
    'links Google through the system browser after a refused start, and unlinks it',
    async () => {
      const { page, host } = await suite.open({ refreshToken: await account(), viewport: WIDE });
      await view(page, 'shell');
      await openSection(page, 'Аккаунт');
      await server.control('POST', 'failures', {
        method: 'POST',
        path: '/v1/auth/oauth/google/start',
        status: 429,
        error: { code: 'rate_limited' },
        times: 1,
      });
      const link = page.getByRole('button', { name: 'Привязать' });
      await link.click();
      await page.getByText('Слишком много попыток. Попробуйте позже').waitFor();
      expect(host.opened).toEqual([]);

      await link.click();
      await expect.poll(() => host.opened.length).toBe(1);
      const [start] = requests(host.fetched, 'POST', '/v1/auth/oauth/google/start').slice(-1);
      expect(JSON.parse(start?.body ?? '{}')).toMatchObject({ mode: 'link', platform: 'desktop' });
      const back = await approveInBrowser(host.opened[0]!, 'anna@gmail.test');
      expect(back).toMatch(/^kelochat:\/\/auth\?ticket=/);
      await host.emit('deep-link://new-url', [back]);
      await page.getByText('Привязан — можно входить через Google').waitFor();
      expect(await link.count()).toBe(0);

      await page.getByRole('button', { name: 'Отвязать' }).click();
      await page.getByRole('button', { name: 'Привязать' }).waitFor();
      expect(requests(host.fetched, 'DELETE', '/v1/me/identities/google')).toHaveLength(1);
    },
    WALK_MS,
  );

  it('" удалить " enables the deletion, which logs DELETE /v1/me and ends in the sign-in wizard', async () => {
    const { page, host } = await suite.open({ refreshToken: await account(), viewport: WIDE });
    await view(page, 'shell');
    await openSection(page, 'Аккаунт');
    await page.getByRole('button', { name: 'Удалить', exact: true }).click();
    const forever = page.getByRole('button', { name: 'Удалить навсегда' });
    expect(await forever.isDisabled()).toBe(true);
    await page.getByLabel('Подтверждение удаления').fill(' удалить ');
    await forever.click();
    await view(page, 'auth');
    const [deleted] = requests(host.fetched, 'DELETE', '/v1/me');
    expect(JSON.parse(deleted?.body ?? '{}')).toEqual({ confirm: 'DELETE' });
    expect(
      await page.evaluate(() => window.keloApp!.useSession.getState().signedOutReason),
    ).toBeNull();
    expect(
      await page.getByText('Сеанс завершён на другом устройстве. Войдите снова.').count(),
    ).toBe(0);
  });
});

const SECTIONS: readonly [string, string][] = [
  ['profile', 'Профиль'],
  ['appearance', 'Оформление'],
  ['chats', 'Чаты'],
  ['privacy', 'Конфиденциальность'],
  ['security', 'Безопасность'],
  ['calls', 'Звонки и камера'],
  ['notifications', 'Уведомления'],
  ['network', 'Сеть и DNS'],
  ['devices', 'Устройства'],
  ['updates', 'Обновления'],
  ['account', 'Аккаунт'],
];

const shot = (page: Page, name: string) =>
  stillScreenshot(page, resolve(SCREENSHOTS, `settings-${name}.png`));

describe('screenshots', () => {
  it.each(['light', 'dark'])(
    'of every section, wide and compact, in the %s theme',
    async (theme) => {
      const token = await account({
        email: 'anna@example.com',
        emailVerified: true,
        otherSessions: [PIXEL],
      });
      const { page } = await suite.open({
        refreshToken: token,
        viewport: WIDE,
        settings: { theme },
      });
      await view(page, 'shell');
      for (const [id, label] of SECTIONS) {
        await ui(page, 'openSettings', id);
        await page
          .getByRole('dialog', { name: 'Настройки' })
          .getByRole('heading', { name: label, exact: true })
          .waitFor();
        await shot(page, `wide-${id}-${theme}`);
      }
      await ui(page, 'closeSettings');
      await page.setViewportSize(COMPACT);
      await ui(page, 'setMobileTab', 'settings');
      await page.getByRole('navigation', { name: 'Разделы настроек' }).waitFor();
      await shot(page, `compact-list-${theme}`);
      for (const [id, label] of SECTIONS) {
        await page
          .getByRole('navigation', { name: 'Разделы настроек' })
          .getByRole('button', { name: label })
          .click();
        await page.getByRole('heading', { name: label, exact: true }).waitFor();
        await shot(page, `compact-${id}-${theme}`);
        await page.getByRole('button', { name: '← Все настройки' }).click();
      }
    },
    scaledMs(120_000),
  );
});
