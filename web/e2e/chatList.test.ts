// The chat list column and the new-chat dialog through the page's real entry in Chromium against
// the devserver, driven by clicks, keys, the context menu and typing; the requests are read as
// the page sent them (the devserver's own log keeps no queries or bodies).
import type { Page } from 'playwright-core';
import { describe, expect, it, inject } from 'vitest';
import { pastReadMarkDelay, readMarks, type AppPage } from './appSupport';
import { account, chat, openSignedIn, rest, type Account } from './accountSupport';
import type { HostStandIn } from './support/hostStandIn';
import {
  COMPACT,
  part,
  poll,
  screenshot,
  server,
  settlesAt,
  useShellSuite,
  WIDE,
} from './shellSupport';
import { scaledMs } from '../../scripts/test-scale.mjs';

const suite = useShellSuite();
const API = inject('apiUrl');

const openAs = (me: Account, viewport = WIDE, settings?: Record<string, unknown>) =>
  openSignedIn(suite, me, viewport, settings);

const list = (page: Page) => page.getByRole('list', { name: 'Список чатов' });
const row = (page: Page, text: string) => list(page).getByRole('button').filter({ hasText: text });
const rowTitles = (page: Page) =>
  list(page).locator('[data-chat-row] .font-semibold.truncate').allTextContents();
const searchBox = (page: Page) => page.getByRole('searchbox', { name: 'Поиск', exact: true });

/** The GET requests the page sent to `path`, with their query. */
const sent = (host: HostStandIn, path: string) =>
  host.fetched
    .filter((request) => request.method === 'GET' && new URL(request.url).pathname === path)
    .map((request) => new URL(request.url).search);

const bodiesOf = (host: HostStandIn, method: string, path: string | RegExp) =>
  host.fetched
    .filter(
      (request) =>
        request.method === method &&
        (typeof path === 'string'
          ? new URL(request.url).pathname === path
          : path.test(new URL(request.url).pathname)),
    )
    .map((request) => JSON.parse(request.body ?? 'null') as Record<string, unknown>);

const toasts = (page: Page) =>
  page.evaluate(() => window.keloApp!.useToasts.getState().toasts.map((t) => t.message));

async function chatsOf(who: Account) {
  return ((await rest(who, 'GET', '/v1/chats')) as { chats: Record<string, unknown>[] }).chats;
}

describe('the list', () => {
  it('"@al" lists the peer alina and "@alpha team", not "alpha"; the searches wait and send the text as typed', async () => {
    const me = await account('me_user');
    const alina = await account('alina', 'Алина');
    await chat({ type: 'direct', title: 'x', memberIds: [me.id, alina.id] });
    await chat({ type: 'group', title: '@alpha team', memberIds: [me.id] });
    await chat({ type: 'group', title: 'alpha', memberIds: [me.id] });
    const { page, host } = await openAs(me);
    await poll(() => rowTitles(page).then((t) => t.length)).toBe(3);

    await searchBox(page).pressSequentially('@al');
    await poll(() => rowTitles(page).then((t) => t.sort())).toEqual(['@alpha team', 'Алина']);
    await page
      .getByRole('region', { name: 'Найденные сообщения' })
      .getByText('Ничего не найдено')
      .waitFor();
    expect(sent(host, '/v1/channels/search')).toEqual(['?q=%40al']);
    expect(sent(host, '/v1/search')).toEqual(['?q=%40al']);
    await screenshot(page, 'chats-search-light');

    // Escape empties the field; only the message search runs for "@" and one letter.
    await searchBox(page).press('Escape');
    expect(await searchBox(page).inputValue()).toBe('');
    await searchBox(page).pressSequentially('@a');
    await page.getByRole('region', { name: 'Найденные сообщения' }).waitFor();
    await poll(() => sent(host, '/v1/search')).toEqual(['?q=%40al', '?q=%40a']);
    // Both searches wait out the same pause, the channels' first: theirs would have gone by now.
    expect(sent(host, '/v1/channels/search')).toEqual(['?q=%40al']);
  });

  it('shows placeholders while loading, then the rows: marks, counts, typing, a message moving a chat up', async () => {
    const me = await account('me_user');
    const peer = await account('peer_user', 'Пётр');
    const quiet = await chat({ title: 'Quiet', memberIds: [me.id, peer.id] });
    const marked = await chat({ title: 'Marked', memberIds: [me.id, peer.id] });
    await chat({
      title: 'Busy',
      memberIds: [me.id, peer.id],
      messages: { senderId: peer.id, count: 1500, body: 'много' },
    });
    await rest(me, 'PATCH', `/v1/chats/${marked}/me`, { markedUnread: true });
    await server.hold({ method: 'GET', path: '/v1/chats', times: 1 });
    const { page } = await openAs(me);
    const busyList = page.locator('[aria-label="Список чатов"][aria-busy="true"] li');
    await poll(() => busyList.count()).toBe(8);
    await screenshot(page, 'chats-loading-light');
    await server.release();

    await poll(() => row(page, 'Busy').textContent()).toContain('999+');
    expect(
      await row(page, 'Marked').getByRole('img', { name: 'помечен как непрочитанный' }).count(),
    ).toBe(1);
    expect(
      await row(page, 'Quiet').getByRole('img', { name: 'помечен как непрочитанный' }).count(),
    ).toBe(0);

    // Another user writes: the chat moves to the top with the new preview, typing shows first.
    const peerSocket = new WebSocket(`${API.replace('http', 'ws')}/v1/ws`);
    await new Promise((resolve) => peerSocket.addEventListener('open', resolve, { once: true }));
    peerSocket.send(JSON.stringify({ type: 'auth', accessToken: peer.token }));
    await new Promise((resolve) => peerSocket.addEventListener('message', resolve, { once: true }));
    peerSocket.send(JSON.stringify({ type: 'typing', chatId: quiet }));
    await poll(() => row(page, 'Quiet').textContent()).toContain('печатает…');
    await rest(peer, 'POST', `/v1/chats/${quiet}/messages`, {
      clientMsgId: '0191f3a2-7c1e-7a10-9d00-000000000001',
      body: 'Привет из другого окна',
    });
    await poll(() => rowTitles(page).then((t) => t[0])).toBe('Quiet');
    await poll(() => row(page, 'Quiet').textContent()).toContain('Привет из другого окна');
    peerSocket.close();
    await screenshot(page, 'chats-list-light');
  });

  it('moves between rows with the arrow keys, stopping at the ends; Ctrl+K focuses the search', async () => {
    const me = await account('me_user');
    for (const title of ['One', 'Two', 'Three']) await chat({ title, memberIds: [me.id] });
    const { page } = await openAs(me);
    await poll(() => rowTitles(page).then((t) => t.length)).toBe(3);
    const titles = await rowTitles(page);
    const focused = () => page.evaluate(() => document.activeElement?.textContent ?? '');
    await row(page, titles[0]!).focus();
    await page.keyboard.press('ArrowUp');
    expect(await focused()).toContain(titles[0]);
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    expect(await focused()).toContain(titles[2]);
    await page.keyboard.press('Enter');
    await poll(() =>
      page.evaluate(() => window.keloApp!.useUi.getState().activeChatId),
    ).not.toBeNull();
    await page.keyboard.press('Control+k');
    expect(await page.evaluate(() => document.activeElement?.getAttribute('aria-label'))).toBe(
      'Поиск',
    );
    // Off Apple systems the hint names Ctrl, and it stays while the field holds text.
    const hint = page.locator('kbd').filter({ hasText: 'Ctrl K' });
    expect(await hint.count()).toBe(1);
    await page.keyboard.type('On');
    await poll(() => searchBox(page).inputValue()).toBe('On');
    expect(await hint.count()).toBe(1);
    await screenshot(page, 'chats-search-hint-light');
  });

  it('filters by type and shows the archive, its empty state and the first-run state', async () => {
    const me = await account('me_user');
    const { page } = await openAs(me);
    await page.getByText('Пока нет чатов').waitFor();
    await page.getByText('Найдите друзей по имени пользователя или номеру телефона').waitFor();
    await screenshot(page, 'chats-empty-light');
    await page.getByRole('radio', { name: 'Архив' }).click();
    await page.getByText('Архив пуст').waitFor();
    await page.getByRole('radio', { name: 'Все' }).click();
    await page.getByRole('button', { name: 'Начать новый чат' }).click();
    await page.getByRole('dialog', { name: 'Новый чат' }).waitFor();
  });
});

describe('the context menu', () => {
  it('"Без звука" shows the bell before the answer and stores the open-ended mute', async () => {
    const me = await account('me_user');
    const team = await chat({ title: 'Team', memberIds: [me.id] });
    const { page, host } = await openAs(me);
    // The change and its realtime event wait too, so only the page's own guess can show the bell.
    await server.hold({
      method: 'PATCH',
      path: '/v1/chats/{id}/me',
      times: 1,
      beforeServing: true,
    });
    await row(page, 'Team').click({ button: 'right' });
    const menu = page.getByRole('menu');
    expect(await menu.getByRole('menuitem').allTextContents()).toEqual([
      'Закрепить',
      'Пометить как непрочитанный',
      'Без звука',
      'В архив',
    ]);
    await screenshot(page, 'chats-menu-light');
    await menu.getByRole('menuitem', { name: 'Без звука' }).click();
    await row(page, 'Team').getByRole('img', { name: 'Без звука' }).waitFor();
    expect(await server.held()).toEqual([{ method: 'PATCH', path: `/v1/chats/${team}/me` }]);
    expect(bodiesOf(host, 'PATCH', `/v1/chats/${team}/me`)).toEqual([
      { mutedUntil: '2099-01-01T00:00:00.000Z' },
    ]);
    await server.release();
    await poll(async () => (await chatsOf(me))[0]?.mutedUntil).toBe('2099-01-01T00:00:00.000Z');
    await row(page, 'Team').click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Включить уведомления' }).waitFor();
  });

  it('a 16th pin moves up, then back with the server’s refusal', async () => {
    const me = await account('me_user');
    await chat({ title: 'Pinned', memberIds: [me.id], count: 15 });
    await chat({ title: 'Sixteenth', memberIds: [me.id] });
    for (const listed of await chatsOf(me)) {
      if (listed.title !== 'Sixteenth') {
        await rest(me, 'PATCH', `/v1/chats/${String(listed.id)}/me`, { pinned: true });
      }
    }
    const { page } = await openAs(me);
    await poll(() => rowTitles(page).then((t) => t.at(-1))).toBe('Sixteenth');
    await server.hold({ method: 'PATCH', path: '/v1/chats/{id}/me', times: 1 });
    await row(page, 'Sixteenth').click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Закрепить' }).click();
    await poll(() => rowTitles(page).then((t) => t[0])).toBe('Sixteenth');
    await server.release();
    await poll(() => rowTitles(page).then((t) => t.at(-1))).toBe('Sixteenth');
    expect(await toasts(page)).toContain('Можно закрепить не больше 15 чатов');
  });

  it('"Пометить как прочитанный" clears the mark and reads the chat', async () => {
    const me = await account('me_user');
    const peer = await account('peer_user');
    const id = await chat({
      title: 'Unread',
      memberIds: [me.id, peer.id],
      messages: { senderId: peer.id, count: 3 },
    });
    const { page, host } = await openAs(me);
    await row(page, 'Unread').click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Пометить как прочитанный' }).click();
    await poll(async () => (await chatsOf(me))[0]?.unreadCount).toBe(0);
    expect(bodiesOf(host, 'PATCH', `/v1/chats/${id}/me`)).toEqual([{ markedUnread: false }]);
  });
});

describe('the new-chat dialog', () => {
  async function openDialog(app: AppPage) {
    await app.page.getByRole('button', { name: 'Новый чат' }).first().click();
    return app.page.getByRole('dialog', { name: 'Новый чат' });
  }

  it('a group "Team" with two picks reads "Создать группу · 3", sends the ids in pick order and opens', async () => {
    const me = await account('me_user');
    const vera = await account('vera_k', 'Вера');
    const boris = await account('boris_k', 'Борис');
    const app = await openAs(me);
    const dialog = await openDialog(app);
    await dialog.getByRole('radio', { name: 'Группа' }).click();
    const create = dialog.getByRole('button', { name: /^Создать группу/ });
    await dialog.getByLabel('Название группы').fill('   ');
    expect(await create.isDisabled()).toBe(true);
    await dialog.getByLabel('Название группы').fill(' Team ');
    const people = dialog.getByRole('searchbox', { name: 'Поиск людей' });
    await people.fill('вера');
    await dialog.getByRole('button', { name: /Вера/ }).click();
    await people.fill('boris');
    await dialog.getByRole('button', { name: /Борис/ }).click();
    await dialog.getByRole('button', { name: 'Убрать Вера' }).waitFor();
    expect(await create.textContent()).toBe('Создать группу · 3');
    await screenshot(app.page, 'newchat-group-light');
    await create.click();
    await poll(() => app.page.getByRole('dialog').count()).toBe(0);
    expect(bodiesOf(app.host, 'POST', '/v1/chats')).toEqual([
      { type: 'group', title: 'Team', memberIds: [vera.id, boris.id] },
    ]);
    const [team] = await chatsOf(me);
    expect(await app.page.evaluate(() => window.keloApp!.useUi.getState().activeChatId)).toBe(
      team?.id,
    );
    await row(app.page, 'Team').waitFor();
  });

  it('a direct pick opens the chat; the body is empty at the next opening', async () => {
    const me = await account('me_user');
    await account('boris_k', 'Борис');
    const app = await openAs(me);
    let dialog = await openDialog(app);
    await dialog.getByText('Найдите собеседника').waitFor();
    await dialog.getByRole('searchbox', { name: 'Поиск людей' }).fill('nobody_here');
    await dialog.getByText('Никого не нашли').waitFor();
    await dialog.getByRole('searchbox', { name: 'Поиск людей' }).fill('bor');
    await dialog.getByRole('button', { name: /Борис/ }).click();
    await poll(() => app.page.getByRole('dialog').count()).toBe(0);
    await row(app.page, 'Борис').waitFor();
    dialog = await openDialog(app);
    expect(await dialog.getByRole('searchbox', { name: 'Поиск людей' }).inputValue()).toBe('');
  });

  it('a people search the server never answers says so, and "Повторить" finds the person', async () => {
    const me = await account('me_user');
    await account('boris_k', 'Борис');
    const app = await openAs(me);
    // The first ask and both of the cache's retries.
    await server.control('POST', 'failures', {
      method: 'GET',
      path: '/v1/users/search',
      drop: true,
      times: 3,
    });
    const dialog = await openDialog(app);
    await dialog.getByRole('searchbox', { name: 'Поиск людей' }).fill('bor');
    const failure = dialog.getByRole('alert');
    await failure
      .filter({ hasText: 'Нет соединения с сервером' })
      .waitFor({ timeout: scaledMs(15_000) });
    expect(await failure.textContent()).toContain('Не удалось выполнить поиск');
    await screenshot(app.page, 'newchat-search-failed-light');
    await dialog.getByRole('button', { name: 'Повторить' }).click();
    await dialog.getByRole('button', { name: /Борис/ }).waitFor();
    expect(await failure.count()).toBe(0);
    expect(sent(app.host, '/v1/users/search')).toEqual(Array(4).fill('?q=bor'));
  });

  it('channels: "news_room" is created public with its toast, "ab_c" is refused, a private one sends no link name', async () => {
    const me = await account('me_user');
    const app = await openAs(me);
    let dialog = await openDialog(app);
    await dialog.getByRole('radio', { name: 'Канал' }).click();
    const create = dialog.getByRole('button', { name: 'Создать канал' });
    await dialog.getByLabel('Название канала').fill('Новости');
    await dialog.getByLabel('Ссылка').pressSequentially('ab_c');
    await dialog.getByText('Латиница, цифры и _, 5–32 символа, начинается с буквы').waitFor();
    expect(await create.isDisabled()).toBe(true);
    await screenshot(app.page, 'newchat-channel-light');
    await dialog.getByLabel('Ссылка').fill('news room');
    expect(await dialog.getByLabel('Ссылка').inputValue()).toBe('newsroom');
    await dialog.getByLabel('Ссылка').fill('news_room');
    await dialog.getByLabel('Ссылка').press('Enter');
    await poll(() => app.page.getByRole('dialog').count()).toBe(0);
    expect(await toasts(app.page)).toContain('Канал создан');

    dialog = await openDialog(app);
    await dialog.getByRole('radio', { name: 'Канал' }).click();
    await dialog.getByLabel('Название канала').fill('Тайный');
    await dialog.getByRole('radio', { name: /Приватный/ }).click();
    await dialog.getByRole('button', { name: 'Создать канал' }).click();
    await poll(() => app.page.getByRole('dialog').count()).toBe(0);
    expect(bodiesOf(app.host, 'POST', '/v1/chats')).toEqual([
      { type: 'channel', title: 'Новости', isPublic: true, username: 'news_room' },
      { type: 'channel', title: 'Тайный', isPublic: false },
    ]);
  });

  it('a refused creation keeps what was typed and shows the error under the form', async () => {
    const me = await account('me_user');
    const owner = await account('owner_k');
    await chat({
      type: 'channel',
      title: 'Old',
      memberIds: [owner.id],
      isPublic: true,
      username: 'news_room',
    });
    const app = await openAs(me);
    const dialog = await openDialog(app);
    await dialog.getByRole('radio', { name: 'Канал' }).click();
    await dialog.getByLabel('Название канала').fill('Новости');
    await dialog.getByLabel('Описание').fill('Каждый день');
    await dialog.getByLabel('Ссылка').fill('news_room');
    await dialog.getByRole('button', { name: 'Создать канал' }).click();
    await dialog.getByRole('alert').filter({ hasText: 'занято' }).waitFor();
    expect(await dialog.getByLabel('Название канала').inputValue()).toBe('Новости');
    expect(await dialog.getByLabel('Описание').inputValue()).toBe('Каждый день');
    expect(await dialog.getByLabel('Ссылка').inputValue()).toBe('news_room');
  });
});

describe('the rail and the themes', () => {
  it.each(['light', 'dark'])(
    'the rail lists what the filter and the search hide, with counts; screenshots in the %s theme, both layouts',
    async (theme) => {
      const me = await account('me_user');
      const peer = await account('peer_user', 'Пётр');
      await chat({
        type: 'direct',
        title: 'x',
        memberIds: [me.id, peer.id],
        messages: { senderId: peer.id, count: 2, body: 'Как дела?' },
      });
      await chat({ type: 'group', title: 'Команда kelo', memberIds: [me.id, peer.id] });
      await chat({
        type: 'channel',
        title: 'Новости kelo',
        memberIds: [me.id],
        isPublic: true,
        username: 'kelo_news',
      });
      {
        const { page } = await openAs(me, WIDE, { theme });
        await poll(() => rowTitles(page).then((t) => t.length)).toBe(3);
        await screenshot(page, `chats-wide-${theme}`);
        await searchBox(page).fill('kelo');
        await page.getByRole('region', { name: 'Публичные каналы' }).waitFor();
        await screenshot(page, `chats-search-${theme}`);
        await page.getByRole('radio', { name: 'Группы' }).click();
        await page.getByRole('button', { name: 'Свернуть панель' }).click();
        const rail = page
          .getByRole('region', { name: 'Чаты' })
          .getByRole('list', { name: 'Список чатов' });
        await poll(() => rail.getByRole('button').count()).toBe(3);
        expect(await rail.getByRole('button', { name: 'Пётр' }).textContent()).toContain('2');
        await settlesAt(part(page, 'sidebar'), { width: 76 });
        await screenshot(page, `chats-rail-${theme}`);
        await page.getByRole('button', { name: 'Развернуть панель' }).click();
        await page.getByRole('button', { name: 'Новый чат' }).first().click();
        await screenshot(page, `newchat-${theme}`);
        await page.keyboard.press('Escape');
        await page.setViewportSize(COMPACT);
        await page.getByRole('navigation').waitFor();
        await screenshot(page, `chats-compact-${theme}`);
      }
    },
    scaledMs(60_000),
  );

  it('incognito: both labels and toasts; turning it off reads the open chat', async () => {
    const me = await account('me_user');
    const peer = await account('peer_user');
    const id = await chat({
      title: 'Read me',
      memberIds: [me.id, peer.id],
      messages: { senderId: peer.id, count: 2 },
    });
    const { page, host } = await openAs(me, WIDE, { incognito: true });
    await page
      .getByRole('button', { name: 'Инкогнито включено: прочтение не отмечается' })
      .waitFor();
    await row(page, 'Read me').click();
    await page.locator('section[data-conversation]').waitFor();
    await pastReadMarkDelay(page);
    expect(readMarks(host, id)).toEqual([]);
    await page.getByRole('button', { name: 'Инкогнито включено: прочтение не отмечается' }).click();
    expect(await toasts(page)).toContain(
      'Инкогнито выключено — сообщения снова отмечаются прочитанными',
    );
    await poll(async () => (await chatsOf(me))[0]?.unreadCount).toBe(0);
    await page.getByRole('button', { name: 'Инкогнито', exact: true }).click();
    expect(await toasts(page)).toContain(
      'Инкогнито: вы читаете, собеседники не видят отметку «прочитано»',
    );
  });
});
