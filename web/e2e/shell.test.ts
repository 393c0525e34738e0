// The application shell through the page's real entry in Chromium against the devserver: the
// layouts at their breakpoints (measured on the shell's own containers), the compact layout's
// back steps, the global keys, the offline splash and the way back to the built-in server, the
// banners, the visit report, the scripts a signed-out page loads, and screenshots.
import { createServer } from 'node:net';
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { me } from '../../packages/shared/src/testing/fixtures';
import { waitForOnline } from './appSupport';
import { framesLater, loadedScripts } from './support/browser';
import {
  appConfig,
  COMPACT,
  part,
  poll,
  settlesAt,
  screenshot,
  server,
  ui,
  useShellSuite,
  view,
  WIDE,
} from './shellSupport';

const suite = useShellSuite();

const CHAT_A = '0191f3a2-7c1e-7a10-9d00-00000000000a';
const CHAT_B = '0191f3a2-7c1e-7a10-9d00-00000000000b';

const uiState = (page: Page) =>
  page.evaluate(() => {
    const { activeChatId, infoOpen, settingsOpen, settingsSection, newChatOpen, newChatMode } =
      window.keloApp!.useUi.getState();
    return { activeChatId, infoOpen, settingsOpen, settingsSection, newChatOpen, newChatMode };
  });

const historyState = (page: Page) => page.evaluate(() => history.state as unknown);

describe('the layouts', () => {
  it('switch at 640 and 1024 px: tabs, the sidebar column, the info sheet and column, the rail', async () => {
    const { page } = await suite.open({ signedIn: true, viewport: { width: 639, height: 800 } });
    await expect.poll(() => part(page, 'bottom-nav').isVisible()).toBe(true);
    expect(await part(page, 'sidebar').count()).toBe(0);
    await settlesAt(part(page, 'bottom-nav'), { width: 639 });

    await page.setViewportSize({ width: 640, height: 800 });
    await settlesAt(part(page, 'sidebar'), { x: 0, width: 320 });
    expect(await part(page, 'bottom-nav').count()).toBe(0);
    // The info flag alone shows nothing: only with an active chat.
    await ui(page, 'toggleInfo', true);
    await framesLater(page);
    expect(await part(page, 'info-sheet').count()).toBe(0);

    await ui(page, 'openChat', CHAT_A);
    await page.setViewportSize({ width: 1023, height: 800 });
    await settlesAt(part(page, 'info-sheet'), { x: 1023 - 360, y: 0, width: 360, height: 800 });
    await settlesAt(part(page, 'scrim'), { x: 0, y: 0, width: 1023, height: 800 });
    expect(await part(page, 'main').getAttribute('inert')).not.toBeNull();
    expect(await part(page, 'info-column').count()).toBe(0);

    await page.setViewportSize({ width: 1024, height: 800 });
    await settlesAt(part(page, 'info-column'), { x: 1024 - 340, width: 340 });
    await settlesAt(part(page, 'sidebar'), { width: 340 });
    await settlesAt(part(page, 'main'), { x: 340, width: 1024 - 340 - 340 });
    expect(await part(page, 'scrim').count()).toBe(0);

    // Below 1024 px again: a click on the scrim closes the sheet.
    await page.setViewportSize({ width: 900, height: 700 });
    await settlesAt(part(page, 'info-sheet'), { x: 900 - 360 });
    // Left of the sheet, over the dimmed sidebar.
    await page.mouse.click(100, 300);
    await expect.poll(() => part(page, 'info-sheet').count()).toBe(0);
    expect((await uiState(page)).infoOpen).toBe(false);

    await page.evaluate(() => window.keloApp!.useSettings.getState().set('sidebarCollapsed', true));
    await settlesAt(part(page, 'sidebar'), { width: 76 });
  });
});

describe('the compact layout', () => {
  it('back closes the info, then the chat; each layer slides over the tabs', async () => {
    const { page } = await suite.open({ signedIn: true, viewport: COMPACT });
    await ui(page, 'openChat', CHAT_A);
    await settlesAt(part(page, 'conversation-layer'), { x: 0, y: 0, width: 390, height: 780 });
    expect(await part(page, 'tabs').getAttribute('inert')).not.toBeNull();
    expect(await historyState(page)).toEqual({ keloChat: CHAT_A });
    await ui(page, 'toggleInfo', true);
    await settlesAt(part(page, 'info-layer'), { x: 0, width: 390 });

    await page.evaluate(() => history.back());
    await expect.poll(() => uiState(page)).toMatchObject({ activeChatId: CHAT_A, infoOpen: false });
    await expect.poll(() => part(page, 'info-layer').count()).toBe(0);
    expect(await historyState(page)).toEqual({ keloChat: CHAT_A });

    await page.evaluate(() => history.back());
    await expect.poll(() => uiState(page)).toMatchObject({ activeChatId: null });
    await expect.poll(() => part(page, 'conversation-layer').count()).toBe(0);
    expect(await historyState(page)).toBeNull();
    expect(await part(page, 'tabs').getAttribute('inert')).toBeNull();
  });

  it('a switch A → B by other means keeps B open with its own entry; widening drops it', async () => {
    const { page } = await suite.open({ signedIn: true, viewport: COMPACT });
    const before = await page.evaluate(() => history.length);
    await ui(page, 'openChat', CHAT_A);
    await expect.poll(() => historyState(page)).toEqual({ keloChat: CHAT_A });
    await ui(page, 'openChat', CHAT_B);
    await expect.poll(() => historyState(page)).toEqual({ keloChat: CHAT_B });
    // B's entry is pushed only once our own back step has come, so no late one can close B; the
    // wait gives a wrong order the time to show (the correct one cannot fail it).
    await page.waitForTimeout(300);
    expect((await uiState(page)).activeChatId).toBe(CHAT_B);
    expect(await page.evaluate(() => history.length)).toBe(before + 1);

    await page.evaluate(() => history.back());
    await expect.poll(() => uiState(page)).toMatchObject({ activeChatId: null });
  });

  it('the tabs: the current one is the page, "Чаты" counts the unread chats not archived', async () => {
    const { page } = await suite.open({ signedIn: true, viewport: COMPACT });
    const nav = page.getByRole('navigation', { name: 'Навигация' });
    await page.evaluate(() => {
      const app = window.keloApp!;
      // Whole summaries: the chat list renders them too.
      const chat = (id: string, unreadCount: number, archivedAt: string | null) => ({
        id: `0191f3a2-7c1e-7a10-9d00-0000000000${id.slice(1).padStart(2, '0')}`,
        type: 'group',
        title: id,
        avatarUrl: null,
        isE2ee: false,
        peer: null,
        memberCount: 2,
        role: 'member',
        pinnedAt: null,
        archivedAt,
        mutedUntil: null,
        markedUnread: false,
        username: null,
        isPublic: false,
        lastMessage: null,
        lastMessageAt: null,
        unreadCount,
        lastReadId: null,
        createdAt: '2026-01-01T00:00:00.000Z',
      });
      app.services().queryClient.setQueryData(app.keys.chats, {
        chats: [chat('c1', 2, null), chat('c2', 5, null), chat('c3', 40, '2026-01-01T00:00:00Z')],
      });
    });
    await expect.poll(() => nav.getByRole('button', { name: 'Чаты 7' }).count()).toBe(1);
    expect(await nav.locator('[aria-current="page"]').textContent()).toContain('Чаты');
    await nav.getByRole('button', { name: 'Контакты' }).click();
    expect(await nav.locator('[aria-current="page"]').textContent()).toBe('Контакты');
    await expect
      .poll(() => page.getByRole('searchbox', { name: 'Поиск людей' }).isVisible())
      .toBe(true);
    expect(
      await page.getByRole('searchbox', { name: 'Поиск людей' }).getAttribute('placeholder'),
    ).toBe('Имя, @username или телефон');
    await nav.getByRole('button', { name: 'Настройки' }).click();
    await expect.poll(() => page.getByRole('heading', { name: 'Настройки' }).count()).toBe(1);
  });
});

describe('the global keys', () => {
  it('open the settings and the new-chat dialog; Escape closes the info only when neither is open', async () => {
    const { page } = await suite.open({ signedIn: true, viewport: WIDE });
    await ui(page, 'openChat', CHAT_A);
    await ui(page, 'toggleInfo', true);
    await settlesAt(part(page, 'info-column'), { width: 340 });

    await page.keyboard.press('Control+Comma');
    expect(await uiState(page)).toMatchObject({ settingsOpen: true, settingsSection: 'profile' });
    await page.keyboard.press('Escape');
    expect((await uiState(page)).infoOpen).toBe(true);
    await ui(page, 'closeSettings');

    await ui(page, 'openNewChat', 'group');
    await ui(page, 'closeNewChat');
    await page.keyboard.press('Control+KeyN');
    expect(await uiState(page)).toMatchObject({ newChatOpen: true, newChatMode: 'direct' });
    await page.keyboard.press('Escape');
    expect((await uiState(page)).infoOpen).toBe(true);
    await ui(page, 'closeNewChat');
    // A closing dialog still takes Escape until it has gone.
    await page.getByRole('dialog').waitFor({ state: 'detached' });

    await page.keyboard.press('Escape');
    expect((await uiState(page)).infoOpen).toBe(false);
    await expect.poll(() => part(page, 'info-column').count()).toBe(0);

    // The keys' own actions are taken from the page.
    const prevented = await page.evaluate(() =>
      ['n', 'N', ','].map((key) => {
        const event = new KeyboardEvent('keydown', { key, ctrlKey: true, cancelable: true });
        window.dispatchEvent(event);
        return event.defaultPrevented;
      }),
    );
    expect(prevented).toEqual([true, true, true]);
  });
});

/** A loopback port nothing listens on. */
async function closedPort(): Promise<number> {
  const probe = createServer();
  await new Promise<void>((done) => probe.listen(0, '127.0.0.1', done));
  const { port } = probe.address() as { port: number };
  await new Promise<void>((done) => probe.close(() => done()));
  return port;
}

describe('the splash', () => {
  it('is offline while the server is out of reach, in both themes; "Повторить" starts the session', async () => {
    const { page } = await suite.open({
      account: true,
      settings: { theme: 'light' },
      prepare: async () => {
        await server.control('POST', 'failures', { path: '/v1/**', drop: true });
      },
    });
    await page.getByText('Нет соединения с сервером').waitFor();
    expect(await page.getByRole('button', { name: 'Вернуть сервер по умолчанию' }).count()).toBe(0);
    expect(await page.getByRole('button', { name: /^Сервер: 127\.0\.0\.1:/ }).count()).toBe(1);
    await screenshot(page, 'splash-offline-light');
    await page.evaluate(() => window.keloApp!.useSettings.getState().setTheme('dark'));
    await page.waitForFunction(
      () => !document.documentElement.classList.contains('theme-animating'),
    );
    await screenshot(page, 'splash-offline-dark');

    await server.control('DELETE', 'failures');
    await page.getByRole('button', { name: 'Повторить' }).click();
    await view(page, 'shell');
  });

  it('with a stored address on a closed port offers the built-in server, which reloads signed out', async () => {
    const custom = `http://127.0.0.1:${await closedPort()}`;
    const { page } = await suite.open({
      account: true,
      storage: { 'kelo.apiUrl': custom, 'kelo.apiUrl.lanKept': '1' },
    });
    await page.getByText('Нет соединения с сервером').waitFor();
    expect(await page.getByRole('button', { name: /^Сервер: / }).textContent()).toContain(
      new URL(custom).host,
    );
    await page.getByRole('button', { name: 'Вернуть сервер по умолчанию' }).click();
    await page.waitForEvent('load');
    await page.waitForFunction(() => window.keloApp !== undefined);
    // A session belongs to its server: the change ended it.
    await view(page, 'auth');
    expect(await page.evaluate(() => localStorage.getItem('kelo.apiUrl'))).toBeNull();
  });
});

describe('the banners', () => {
  const ANNOUNCEMENT = {
    id: 'maintenance-1',
    text: 'Сегодня с 23:00 до 23:30 — плановые работы',
    level: 'warning' as const,
    link: 'https://kelo.test/status',
  };

  it('an announcement opens its link, stays dismissed across a reload, and a new id shows', async () => {
    const { page, host } = await suite.open({ signedIn: true, viewport: WIDE });
    // Pushed to the open sockets, as an administrator's change is.
    await waitForOnline(page);
    await server.control('PUT', 'app-config', appConfig({ announcement: ANNOUNCEMENT }));
    const strip = page.getByRole('status').filter({ hasText: ANNOUNCEMENT.text });
    await strip.waitFor();
    await strip.getByRole('button', { name: 'Подробнее' }).click();
    await expect.poll(() => host.opened).toEqual([ANNOUNCEMENT.link]);
    await screenshot(page, 'wide-light-banners');

    await strip.getByRole('button', { name: 'Скрыть объявление' }).click();
    await expect.poll(() => strip.count()).toBe(0);
    await page.reload();
    await view(page, 'shell');
    await waitForOnline(page);
    await expect
      .poll(() => page.evaluate(() => window.keloApp!.useApp.getState().config?.announcement?.id))
      .toBe(ANNOUNCEMENT.id);
    expect(await strip.count()).toBe(0);

    await server.control(
      'PUT',
      'app-config',
      appConfig({
        announcement: {
          ...ANNOUNCEMENT,
          id: 'maintenance-2',
          text: 'Работы перенесены',
          level: 'info',
          link: null,
        },
      }),
    );
    const next = page.getByRole('status').filter({ hasText: 'Работы перенесены' });
    await next.waitFor();
    expect(await next.getByRole('button', { name: 'Подробнее' }).count()).toBe(0);
  });

  it('the update strip offers a newer version in the browser and reloads for it', async () => {
    await server.control('PUT', 'app-config', appConfig({ latestVersion: '0.3.2' }));
    const { page } = await suite.open({ browserPlatform: true, viewport: WIDE });
    await view(page, 'auth');
    // The messenger's frame without a session of its own: only its banners are looked at.
    await page.evaluate((profile) => window.keloApp!.useSession.getState().signIn(profile), me);
    const strip = page.getByRole('status').filter({ hasText: 'Доступна версия 0.3.2' });
    await strip.waitFor();
    await strip.getByRole('button', { name: 'Обновить страницу' }).click();
    await page.waitForEvent('load');
  });
});

describe('what the page reports and loads', () => {
  const visits = async () =>
    (
      (await server.control('GET', 'log')) as { requests: { method: string; path: string }[] }
    ).requests.filter((entry) => entry.method === 'POST' && entry.path === '/v1/stats/visit')
      .length;

  it.each([
    { platform: 'browser', browserPlatform: true, count: 1 },
    { platform: 'desktop', browserPlatform: false, count: 0 },
  ])(
    'the $platform platform reports $count visit of the application page',
    async ({ browserPlatform, count }) => {
      const { page } = await suite.open({ browserPlatform });
      await view(page, 'auth');
      await poll(visits).toBe(count);
      // The report goes out as the page starts: a later round trip of the page has seen it off.
      await page.evaluate(() => window.keloApp!.services().api.app.config());
      expect(await visits()).toBe(count);
    },
  );

  it('a signed-out page loads no encryption library; a signed-in one does', async () => {
    const scripts: string[][] = [];
    const names = (list: string[]) =>
      list.map((path) => path.replace(/^\/assets\/|-[\w-]{8}\.js$/g, ''));
    const signedOut = await suite.open({
      prepare: (context) => {
        context.on('page', (page) => scripts.push(loadedScripts(page)));
      },
    });
    await view(signedOut.page, 'auth');
    expect(names(scripts[0]!)).not.toContain('libsodium-wrappers');
    expect(names(scripts[0]!)).toContain('desktop');

    await suite.open({
      signedIn: true,
      prepare: (context) => {
        context.on('page', (page) => scripts.push(loadedScripts(page)));
      },
    });
    await expect.poll(() => names(scripts[1]!)).toContain('libsodium-wrappers');
  });
});

describe('screenshots', () => {
  it.each(['light', 'dark'])(
    'of both layouts, the sheet and a layer in the %s theme',
    async (theme) => {
      const { page } = await suite.open({ signedIn: true, viewport: WIDE, settings: { theme } });
      await page.evaluate(() =>
        window
          .keloApp!.useApp.getState()
          .setUpdate({ status: 'downloading', version: '0.3.2', progress: 0.46 }),
      );
      await page.getByText('Загружаем 0.3.2 · 46%').waitFor();
      await screenshot(page, `wide-${theme}`);

      await page.setViewportSize({ width: 900, height: 700 });
      await ui(page, 'openChat', CHAT_A);
      await ui(page, 'toggleInfo', true);
      await settlesAt(part(page, 'info-sheet'), { x: 900 - 360 });
      await screenshot(page, `sheet-${theme}`);

      await ui(page, 'toggleInfo', false);
      await ui(page, 'openChat', null);
      await page.setViewportSize(COMPACT);
      await settlesAt(part(page, 'bottom-nav'), { width: COMPACT.width });
      await screenshot(page, `compact-${theme}`);
      await ui(page, 'openChat', CHAT_A);
      await settlesAt(part(page, 'conversation-layer'), { x: 0 });
      await screenshot(page, `compact-layer-${theme}`);
    },
  );
});
