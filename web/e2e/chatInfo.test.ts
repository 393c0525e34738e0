// The chat info panel, the chat settings dialog and the chat preview through the page's real
// entry in Chromium against the devserver: switches that wait for the server, links, members,
// settings, leaving, and joining from a link. Bodies are read as the page sent them; the
// devserver's answers through REST as the other users.
import type { ChatDetails, DeviceKey } from '@kelo/shared';
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { account, chat, openSignedIn, rest, type Account } from './accountSupport';
import { safetyNumber } from '../src/lib/e2ee/primitives';
import { cryptoReady } from '../src/lib/e2ee/sodium';
import { framesLater } from './support/browser';
import type { HostStandIn } from './support/hostStandIn';
import {
  COMPACT,
  part,
  poll,
  screenshot,
  server,
  settlesAt,
  ui,
  useShellSuite,
} from './shellSupport';
import { scaledMs } from '../../scripts/test-scale.mjs';

const suite = useShellSuite();
const DESKTOP = { width: 1280, height: 800 };
/** For the cases that walk through several pages and answers. */
const SLOW_CASE_MS = scaledMs(60_000);

const panel = (page: Page) => page.getByRole('region', { name: 'Информация' });
const toasts = (page: Page) =>
  page.evaluate(() => window.keloApp!.useToasts.getState().toasts.map((t) => t.message));
const sent = (host: HostStandIn, method: string, path: string) =>
  host.fetched
    .filter((request) => request.method === method && new URL(request.url).pathname === path)
    .map((request) => JSON.parse(request.body ?? 'null') as unknown);
const detailsOf = async (who: Account, chatId: string) =>
  (await rest(who, 'GET', `/v1/chats/${chatId}`)) as ChatDetails;

async function openInfo(
  me: Account,
  chatId: string,
  viewport = DESKTOP,
  settings?: Record<string, unknown>,
) {
  const app = await openSignedIn(suite, me, viewport, settings);
  await ui(app.page, 'openChat', chatId);
  await app.page.locator('section[data-conversation]').waitFor();
  await app.page.getByRole('button', { name: 'Информация', exact: true }).click();
  await panel(app.page).getByRole('button', { name: 'Закрыть' }).waitFor();
  // The panel has come to rest as a column, a sheet or a layer (for steady screenshots).
  if (viewport.width >= 1024) await settlesAt(part(app.page, 'info-column'), { width: 340 });
  else if (viewport.width >= 640) {
    const width = Math.min(360, Math.floor(viewport.width * 0.92));
    await settlesAt(part(app.page, 'info-sheet'), { x: viewport.width - width });
  } else await settlesAt(part(app.page, 'info-layer'), { x: 0 });
  return app;
}

async function team() {
  const owner = await account('owner_user', 'Ольга');
  const admin = await account('admin_user', 'Антон');
  const member = await account('member_user', 'Мария');
  const chatId = await chat({
    type: 'group',
    title: 'Соседи',
    memberIds: [owner.id, admin.id, member.id],
    adminIds: [admin.id],
  });
  return { owner, admin, member, chatId };
}

describe('the chat info panel', { timeout: SLOW_CASE_MS }, () => {
  it('an owner’s switches wait for the server; the invitation copies whole and a reset kills the old one', async () => {
    const { owner, admin, chatId } = await team();
    const { page, host, context } = await openInfo(owner, chatId);
    await context.grantPermissions(['clipboard-read', 'clipboard-write']);
    const info = panel(page);
    await info.getByRole('heading', { name: 'Участники' }).waitFor();
    await screenshot(page, 'info-group-column-light');

    // The change and its realtime event wait too, so only the answer can move the switch.
    await server.hold({
      method: 'PATCH',
      path: '/v1/chats/{id}/me',
      times: 1,
      beforeServing: true,
    });
    const notifications = info.getByRole('switch', { name: 'Уведомления' });
    await notifications.click();
    await poll(() => server.held()).toEqual([{ method: 'PATCH', path: `/v1/chats/${chatId}/me` }]);
    // Drawn twice more with the change sent, the switch would show a guess by now.
    await framesLater(page);
    expect(await notifications.getAttribute('aria-checked')).toBe('true');
    await server.release();
    await poll(() => notifications.getAttribute('aria-checked')).toBe('false');
    expect(sent(host, 'PATCH', `/v1/chats/${chatId}/me`)).toEqual([
      { mutedUntil: '2099-01-01T00:00:00.000Z' },
    ]);
    await info.getByRole('button', { name: 'Закрепить чат' }).click();
    await info.getByRole('button', { name: 'Открепить чат' }).waitFor();
    await info.getByRole('button', { name: 'В архив' }).click();
    await info.getByRole('button', { name: 'Вернуть из архива' }).waitFor();
    const mine = await detailsOf(owner, chatId);
    expect([mine.mutedUntil, mine.pinnedAt !== null, mine.archivedAt !== null]).toEqual([
      '2099-01-01T00:00:00.000Z',
      true,
      true,
    ]);

    const oldLink = mine.inviteLink ?? '';
    const oldToken = oldLink.split('/join/')[1] ?? '';
    const inviteRow = info.getByRole('group', { name: 'Ссылка-приглашение' });
    await info.getByText(oldLink.replace(/^http:\/\//, ''), { exact: true }).waitFor();
    await inviteRow.getByRole('button', { name: 'Скопировать' }).click();
    await poll(() => toasts(page)).toContain('Ссылка-приглашение скопирована');
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(oldLink);

    await inviteRow.getByRole('button', { name: 'Сбросить ссылку' }).click();
    await page.getByRole('button', { name: 'Создать новую' }).click();
    await poll(() => toasts(page)).toContain('Новая ссылка создана');
    const newLink = (await detailsOf(owner, chatId)).inviteLink ?? '';
    expect(newLink).not.toBe(oldLink);
    await info.getByText(newLink.replace(/^http:\/\//, ''), { exact: true }).waitFor();

    // The old token's preview no longer works. An admin removes only plain members, and
    // none of them asks first.
    const other = await openSignedIn(suite, admin, DESKTOP);
    await ui(other.page, 'openPreview', { kind: 'invite', value: oldToken });
    await other.page.getByText('Ссылка не работает').waitFor();
    await ui(other.page, 'openChat', chatId);
    await ui(other.page, 'toggleInfo', true);
    const adminInfo = panel(other.page);
    await adminInfo.getByRole('heading', { name: 'Участники' }).waitFor();
    expect(
      await adminInfo
        .getByRole('button', { name: /^Действия: / })
        .evaluateAll((rows) => rows.map((row) => row.getAttribute('aria-label'))),
    ).toEqual(['Действия: Мария']);
    await adminInfo.getByRole('button', { name: 'Действия: Мария' }).click();
    expect(await other.page.getByRole('menuitem').allTextContents()).toEqual(['Удалить из группы']);
    await other.page.getByRole('menuitem', { name: 'Удалить из группы' }).click();
    await adminInfo.getByRole('button', { name: 'Действия: Мария' }).waitFor({ state: 'detached' });
    expect((await detailsOf(owner, chatId)).memberCount).toBe(2);
  });

  it('the owner adds through the picker (picks kept after a refusal), makes an admin and hands over the group', async () => {
    const { owner, chatId } = await team();
    const vera = await account('vera_user', 'Вера');
    const { page } = await openInfo(owner, chatId);
    const info = panel(page);
    await info.getByRole('button', { name: 'Добавить' }).click();
    const picker = page.getByRole('dialog', { name: 'Добавить участников' });
    await picker.getByRole('searchbox', { name: 'Поиск людей' }).fill('Вер');
    await picker.getByRole('button', { name: /Вера/ }).click();
    await server.control('POST', 'failures', {
      method: 'POST',
      path: '/v1/chats/{id}/members',
      status: 403,
      error: { code: 'forbidden' },
      times: 1,
    });
    await picker.getByRole('button', { name: 'Добавить (1)' }).click();
    await poll(() => toasts(page)).toContain('Недостаточно прав');
    await picker.getByRole('button', { name: 'Добавить (1)' }).click();
    await picker.waitFor({ state: 'detached' });
    await info.getByRole('button', { name: 'Действия: Вера' }).waitFor();

    await info.getByRole('button', { name: 'Действия: Мария' }).click();
    expect(await page.getByRole('menuitem').allTextContents()).toEqual([
      'Сделать админом',
      'Передать владение',
      'Удалить из группы',
    ]);
    await page.getByRole('menuitem', { name: 'Сделать админом' }).click();
    await poll(async () => (await detailsOf(owner, chatId)).members.map((m) => m.role)).toEqual([
      'owner',
      'admin',
      'admin',
      'member',
    ]);
    await info.getByRole('button', { name: 'Действия: Вера' }).click();
    // Мария's menu may still be fading out: the item is taken from Вера's.
    await page
      .getByRole('menu', { name: 'Действия: Вера' })
      .getByRole('menuitem', { name: 'Передать владение' })
      .click();
    await poll(async () => (await detailsOf(owner, chatId)).role).toBe('admin');
    expect((await detailsOf(vera, chatId)).role).toBe('owner');
    // Now an admin: no menu on the owner or the other admins, and only removal for members.
    await poll(() => info.getByRole('button', { name: /^Действия: / }).count()).toBe(0);
  });

  it('a member’s menu opened in the moment the previous one leaves the page stays open', async () => {
    const { owner, chatId } = await team();
    const { page } = await openInfo(owner, chatId);
    const info = panel(page);
    await info.getByRole('button', { name: 'Действия: Антон' }).click();
    const first = page.getByRole('menu', { name: 'Действия: Антон' });
    await first.waitFor();
    // A click on the next row that lands as the first menu leaves the page, after its fade. The
    // closed menu hands the focus back a task later: the next menu's state is read after that.
    await page.evaluate(() => {
      const row = (name: string) => document.querySelector<HTMLElement>(`[aria-label="${name}"]`)!;
      const firstMenu = row('Действия: Антон').getAttribute('aria-controls')!;
      const observer = new MutationObserver(() => {
        if (document.getElementById(firstMenu)) return;
        observer.disconnect();
        const next = row('Действия: Мария');
        next.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, button: 0 }));
        setTimeout(() =>
          setTimeout(() => {
            const menu = document.getElementById(next.getAttribute('aria-controls')!);
            document.body.dataset.nextMenu = menu?.dataset.state ?? 'none';
          }),
        );
      });
      observer.observe(document.body, { childList: true, subtree: true });
    });
    await page.keyboard.press('Escape');
    await first.waitFor({ state: 'detached' });
    await page.locator('body[data-next-menu]').waitFor({ state: 'attached' });
    expect(await page.locator('body').getAttribute('data-next-menu')).toBe('open');
    await page.getByRole('menuitem', { name: 'Удалить из группы' }).click();
    await poll(async () => (await detailsOf(owner, chatId)).memberCount).toBe(2);
  });

  it('settings: unchanged sends nothing, a cleared description sends null, public waits for a valid link name; Escape closes the dialog and the panel', async () => {
    const owner = await account('owner_user', 'Ольга');
    const chatId = await chat({
      type: 'channel',
      title: 'Новости',
      description: 'Каждый день',
      memberIds: [owner.id],
    });
    const { page, host } = await openInfo(owner, chatId);
    const info = panel(page);
    const settings = page.getByRole('dialog', { name: 'Настройки канала' });
    const save = settings.getByRole('button', { name: 'Сохранить' });
    const patches = () => sent(host, 'PATCH', `/v1/chats/${chatId}`);

    await info.getByRole('button', { name: 'Настройки канала' }).click();
    await save.click();
    await settings.waitFor({ state: 'detached' });
    expect(patches()).toEqual([]);

    await info.getByRole('button', { name: 'Настройки канала' }).click();
    await settings.getByLabel('Описание').fill('');
    await save.click();
    await poll(() => toasts(page)).toContain('Сохранено');
    expect(patches()).toEqual([{ description: null }]);
    await info.getByText('Каждый день').waitFor({ state: 'detached' });

    await info.getByRole('button', { name: 'Настройки канала' }).click();
    await settings.getByRole('button', { name: 'Публичный' }).click();
    expect(await save.isDisabled()).toBe(true);
    const link = settings.getByLabel('Публичная ссылка');
    await link.pressSequentially('news ro');
    expect(await link.inputValue()).toBe('newsro');
    await settings.getByText('Латиница, цифры и _, 5–32 символа').waitFor({ state: 'detached' });
    await link.fill('ab__c');
    await settings.getByText('Латиница, цифры и _, 5–32 символа').waitFor();
    expect(await save.isDisabled()).toBe(true);
    await link.fill('news_room');
    expect(await save.isDisabled()).toBe(false);
    await screenshot(page, 'info-settings-light');
    await page.keyboard.press('Escape');
    await settings.waitFor({ state: 'detached' });
    await panel(page).waitFor({ state: 'detached' });
    expect(patches()).toHaveLength(1);

    await page.getByRole('button', { name: 'Информация', exact: true }).click();
    await info.getByRole('button', { name: 'Настройки канала' }).click();
    await settings.getByRole('button', { name: 'Публичный' }).click();
    await settings.getByLabel('Публичная ссылка').fill('news_room');
    await settings.getByLabel('Публичная ссылка').press('Enter');
    await settings.waitFor({ state: 'detached' });
    expect(patches().at(-1)).toEqual({ isPublic: true, username: 'news_room' });
    await info.getByText(/\/c\/news_room$/).waitFor();
  });

  it('a channel subscriber sees the admins only, as a column, a sheet and a layer, and leaves at once', async () => {
    const owner = await account('owner_user', 'Ольга');
    const reader = await account('reader_user', 'Роман');
    const chatId = await chat({
      type: 'channel',
      title: 'Новости',
      memberIds: [owner.id, reader.id],
    });
    const { page, host } = await openInfo(reader, chatId);
    const info = panel(page);
    await info.getByRole('heading', { name: 'Администраторы' }).waitFor();
    expect(await info.getByRole('button', { name: 'Добавить' }).count()).toBe(0);
    expect(await info.getByRole('button', { name: 'Настройки канала' }).count()).toBe(0);
    expect(await info.getByRole('button', { name: /^Действия: / }).count()).toBe(0);
    await screenshot(page, 'info-subscriber-light');
    // The same panel as a sheet below 1024 px, and as a layer in the compact layout.
    await page.setViewportSize({ width: 900, height: 760 });
    await settlesAt(part(page, 'info-sheet'), { x: 900 - 360 });
    await screenshot(page, 'info-subscriber-sheet-light');
    await page.setViewportSize(COMPACT);
    await page.evaluate(() => window.keloApp!.useSettings.getState().setTheme('dark'));
    await settlesAt(part(page, 'info-layer'), { x: 0 });
    await screenshot(page, 'info-subscriber-compact-dark');
    await info.getByRole('button', { name: 'Покинуть канал' }).click();
    await page.locator('section[data-conversation]').waitFor({ state: 'detached' });
    expect(
      host.fetched.filter(
        (r) => r.method === 'DELETE' && r.url.endsWith(`/v1/chats/${chatId}/members/${reader.id}`),
      ),
    ).toHaveLength(1);
    expect((await detailsOf(owner, chatId)).memberCount).toBe(1);
  });
});

describe('the safety number', { timeout: SLOW_CASE_MS }, () => {
  const shownNumber = (page: Page) =>
    page
      .locator('[data-safety-number] span')
      .allTextContents()
      .then((groups) => groups.join(' '));

  it('both sides of an end-to-end direct chat show the number their keys make; without the peer’s key, the text', async () => {
    const me = await account('me_user', 'Я');
    const peer = await account('peer_user', 'Пётр');
    const stranger = await account('stranger_user', 'Незнакомец');
    const sealed = await chat({
      type: 'direct',
      title: 'Пётр',
      memberIds: [me.id, peer.id],
      isE2ee: true,
    });
    const keyless = await chat({
      type: 'direct',
      title: 'Незнакомец',
      memberIds: [me.id, stranger.id],
      isE2ee: true,
    });
    // The peer's page publishes its device key as it starts.
    const theirs = await openInfo(peer, sealed);
    const mine = await openInfo(me, sealed);
    await mine.page.locator('[data-safety-number]').waitFor();
    const { devices } = (await rest(me, 'GET', `/v1/chats/${sealed}/devices/keys`)) as {
      devices: DeviceKey[];
    };
    await cryptoReady();
    const keysOf = (userId: string) =>
      devices.filter((key) => key.userId === userId && !key.revoked).map((key) => key.publicKey);
    const expected = safetyNumber([
      { userId: me.id, publicKeys: keysOf(me.id) },
      { userId: peer.id, publicKeys: keysOf(peer.id) },
    ]);
    expect(expected).toMatch(/^\d{5}( \d{5}){5}$/);
    expect(await shownNumber(mine.page)).toBe(expected);
    // The peer's number was made before my key existed: a fresh look gives the same one.
    await ui(theirs.page, 'toggleInfo', false);
    await theirs.page.evaluate(
      (id) => window.keloApp!.services().queryClient.removeQueries({ queryKey: ['safety', id] }),
      sealed,
    );
    await ui(theirs.page, 'toggleInfo', true);
    await poll(() => shownNumber(theirs.page)).toBe(expected);
    await screenshot(mine.page, 'info-safety-light');

    await ui(mine.page, 'openChat', keyless);
    await panel(mine.page)
      .getByText('Собеседник ещё не настроил шифрование на своих устройствах.')
      .waitFor();
  });

  it('a key the server lists for a third user gets no envelope of a sent message and leaves the number as it was', async () => {
    const me = await account('me_user', 'Я');
    const peer = await account('peer_user', 'Пётр');
    const mallory = await account('mallory_user', 'Мэллори');
    const sealed = await chat({
      type: 'direct',
      title: 'Пётр',
      memberIds: [me.id, peer.id],
      isE2ee: true,
    });
    await openInfo(peer, sealed);
    const mine = await openInfo(me, sealed);
    await mine.page.locator('[data-safety-number]').waitFor();
    const before = await shownNumber(mine.page);
    const activeKeys = async () =>
      (
        (await rest(me, 'GET', `/v1/chats/${sealed}/devices/keys`)) as { devices: DeviceKey[] }
      ).devices.filter((key) => !key.revoked);
    const members = (await activeKeys()).map((key) => key.id).sort();
    expect(members).toHaveLength(2);

    const { key: planted } = (await server.control('POST', `chats/${sealed}/device-keys`, {
      userId: mallory.id,
      publicKey: 'M'.repeat(42) + 'A',
    })) as { key: DeviceKey };
    expect((await activeKeys()).map((key) => key.id)).toContain(planted.id);

    const field = mine.page.getByRole('textbox', { name: 'Текст сообщения' });
    await field.fill('мой PIN 4321');
    await field.press('Enter');
    const envelopesOf = async () => {
      const { messages } = (await server.control('GET', `chats/${sealed}`)) as {
        messages: { envelopes: { recipientDeviceId: string }[] }[];
      };
      return messages.map((m) => m.envelopes.map((e) => e.recipientDeviceId).sort());
    };
    await poll(envelopesOf).toEqual([members]);

    // A fresh look at the number takes the planted key in the list and leaves it out.
    await ui(mine.page, 'toggleInfo', false);
    await mine.page.evaluate(
      (id) => window.keloApp!.services().queryClient.removeQueries({ queryKey: ['safety', id] }),
      sealed,
    );
    await ui(mine.page, 'toggleInfo', true);
    await mine.page.locator('[data-safety-number]').waitFor();
    expect(await shownNumber(mine.page)).toBe(before);
  });
});

describe('the chat preview', { timeout: SLOW_CASE_MS }, () => {
  it('an invitation link in a message opens the preview, which joins and opens the group; a channel link subscribes; a member’s preview only opens', async () => {
    const { owner, chatId } = await team();
    const guest = await account('guest_user', 'Гость');
    const channelId = await chat({
      type: 'channel',
      title: 'Новости',
      description: 'Первая строка\nвторая',
      isPublic: true,
      username: 'news_room',
      memberIds: [owner.id],
    });
    await server.control('POST', `chats/${channelId}/history`, {
      messages: [
        {
          createdAt: new Date(Date.now() - 60_000).toISOString(),
          senderId: owner.id,
          body: 'Пост\nв две строки',
        },
      ],
    });
    const direct = await chat({ type: 'direct', title: 'Личный', memberIds: [owner.id, guest.id] });
    const invite = (await detailsOf(owner, chatId)).inviteLink ?? '';
    await rest(owner, 'POST', `/v1/chats/${direct}/messages`, {
      clientMsgId: crypto.randomUUID(),
      body: `Заходи: ${invite}`,
    });

    const { page, host } = await openSignedIn(suite, guest, DESKTOP);
    await ui(page, 'openChat', direct);
    await page.getByRole('link', { name: invite }).click();
    const preview = page.getByRole('region', { name: 'Соседи' });
    await preview.getByText('3 участника').waitFor();
    await screenshot(page, 'preview-group-light');
    await preview.getByRole('button', { name: 'Вступить в группу' }).click();
    await page.locator('section[data-conversation]').waitFor();
    await poll(() => toasts(page)).toContain('Вы вступили в группу');
    await poll(() => page.evaluate(() => window.keloApp!.useUi.getState().activeChatId)).toBe(
      chatId,
    );

    await ui(page, 'openPreview', { kind: 'username', value: 'news_room' });
    const channel = page.getByRole('region', { name: 'Новости' });
    await channel.getByText('@news_room · 1 подписчик').waitFor();
    await channel.getByText('Сегодня').waitFor();
    await screenshot(page, 'preview-channel-light');
    await channel.getByRole('button', { name: 'Подписаться' }).click();
    await poll(() => toasts(page)).toContain('Вы подписались на канал');

    const joins = () => host.fetched.filter((r) => r.method === 'POST' && /join$/.test(r.url));
    expect(joins()).toHaveLength(2);
    await ui(page, 'openPreview', { kind: 'username', value: 'news_room' });
    await channel.getByRole('button', { name: 'Открыть' }).click();
    await page.locator('section[data-conversation]').waitFor();
    expect(await page.evaluate(() => window.keloApp!.useUi.getState().activeChatId)).toBe(
      channelId,
    );
    expect(joins()).toHaveLength(2);
  });
});
