// The conversation view and its composer through the page's real entry in Chromium against the
// devserver: typing, keys, the message menu, reactions, forwarding, edits (plain and end to end),
// jumps, a peer's deletion, a failed send and a channel's subscriber bar. Request paths and
// bodies are read as the page sent them; stored messages through the control API.
import type { Message } from '@kelo/shared';
import type { Locator, Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { account, chat, rest, type Account } from './accountSupport';
import { settledThroughHost, waitForOnline } from './appSupport';
import { framesLater } from './support/browser';
import { COMPACT, poll, screenshot, server, ui, useShellSuite, view, WIDE } from './shellSupport';
import { scaledMs } from '../../scripts/test-scale.mjs';

const suite = useShellSuite();
/** For the cases that load many pages of history or many chats. */
const SLOW_CASE_MS = scaledMs(90_000);
/** Page after page, twice over. */
const PAGE_WALK_MS = scaledMs(180_000);

type Seed = Record<string, unknown> & { createdAt: string; senderId: string | null };

async function seed(chatId: string, messages: Seed[]): Promise<Message[]> {
  return (
    (await server.control('POST', `chats/${chatId}/history`, { messages })) as {
      messages: Message[];
    }
  ).messages;
}

/** How many pixels of each text are coloured when a canvas draws it in `element`'s font (a
 *  monochrome face colours none), once the faces it needs have loaded. */
async function colouredPixels(element: Locator, texts: string[]): Promise<number[]> {
  return element.evaluate(async (node, all) => {
    const family = getComputedStyle(node).fontFamily;
    await Promise.all(all.map((text) => document.fonts.load(`32px ${family}`, text)));
    const canvas = document.createElement('canvas');
    canvas.width = canvas.height = 48;
    const context = canvas.getContext('2d', { willReadFrequently: true })!;
    return all.map((text) => {
      context.clearRect(0, 0, 48, 48);
      context.font = `32px ${family}`;
      context.fillStyle = '#000';
      context.textBaseline = 'top';
      context.fillText(text, 4, 4);
      const pixels = context.getImageData(0, 0, 48, 48).data;
      let coloured = 0;
      for (let at = 0; at < pixels.length; at += 4) {
        const [red, green, blue, alpha] = pixels.subarray(at, at + 4);
        if (alpha! > 128 && Math.max(red!, green!, blue!) - Math.min(red!, green!, blue!) > 64) {
          coloured++;
        }
      }
      return coloured;
    });
  }, texts);
}

async function stored(chatId: string): Promise<Message[]> {
  return ((await server.control('GET', `chats/${chatId}`)) as { messages: Message[] }).messages;
}

async function openChat(
  me: Account,
  chatId: string,
  options: { viewport?: typeof WIDE; settings?: Record<string, unknown> } = {},
) {
  const app = await suite.open({
    refreshToken: me.refreshToken,
    viewport: options.viewport ?? WIDE,
    ...(options.settings ? { settings: options.settings } : {}),
  });
  await view(app.page, 'shell');
  await waitForOnline(app.page);
  await ui(app.page, 'openChat', chatId);
  await conversation(app.page).waitFor();
  return app;
}

const conversation = (page: Page) => page.locator('section[data-conversation]');
const messages = (page: Page) => page.getByRole('log', { name: 'Сообщения' });
const field = (page: Page) => page.getByRole('textbox', { name: 'Текст сообщения' });
const bubble = (page: Page, text: string) =>
  messages(page).locator('[data-message-row]').filter({ hasText: text });
const toasts = (page: Page) =>
  page.evaluate(() => window.keloApp!.useToasts.getState().toasts.map((t) => t.message));

/** Minutes after a fixed UTC morning, as the seeded history's times. */
const at = (minutes: number, seconds = 0) =>
  new Date(Date.UTC(2026, 0, 10, 10, minutes, seconds)).toISOString();

async function pair(type = 'group', fields: Record<string, unknown> = {}) {
  const me = await account('me_user', 'Я');
  const peer = await account('peer_user', 'Пётр');
  const chatId = await chat({ type, title: 'Команда', memberIds: [me.id, peer.id], ...fields });
  return { me, peer, chatId };
}

describe('the composer', () => {
  it('refuses 4097 characters and keeps them; sends 4096 with blanks around, trimmed', async () => {
    const { me, chatId } = await pair();
    const { page } = await openChat(me, chatId);
    await field(page).fill('я'.repeat(4097));
    await field(page).press('Enter');
    await poll(() => toasts(page)).toEqual(['Сообщение длиннее 4096 символов']);
    expect(await field(page).inputValue()).toHaveLength(4097);
    expect(await stored(chatId)).toEqual([]);

    await field(page).fill(`  ${'я'.repeat(4096)}\n `);
    await field(page).press('Enter');
    await poll(() => stored(chatId).then((list) => list.map((m) => m.body?.length))).toEqual([
      4096,
    ]);
    expect(await field(page).inputValue()).toBe('');
  });

  it.each([
    ['group', 'a group message'],
    ['channel', 'a channel admin’s post'],
  ])('a refused send in a %s turns red and "повторить" delivers it once', async (type) => {
    const { me, chatId } = await pair(type);
    const { page } = await openChat(me, chatId);
    await server.control('POST', 'send-errors', {
      code: 'forbidden',
      message: 'refused',
      times: 1,
    });
    await field(page).fill('вторая попытка');
    await field(page).press('Enter');
    const retry = page.getByRole('button', { name: 'Не отправлено — повторить' });
    await retry.waitFor();
    const row = bubble(page, 'вторая попытка');
    await expect.poll(() => row.getByRole('img', { name: 'не отправлено' }).count()).toBe(1);
    await screenshot(page, `conversation-failed-${type}-light`);
    // The unsent row offers no menu: its client id is not a message the server could act on.
    await row.hover();
    await row.getByText('вторая попытка').click({ button: 'right' });
    expect(await page.getByRole('menuitem').count()).toBe(0);
    expect(await row.getByRole('button', { name: 'Действия с сообщением' }).count()).toBe(0);
    await page.keyboard.press('Escape');

    await retry.click();
    await poll(() => stored(chatId).then((list) => list.map((m) => m.body))).toEqual([
      'вторая попытка',
    ]);
    await row.getByRole('img', { name: 'не отправлено' }).waitFor({ state: 'detached' });
    // Exact: "не отправлено" holds the same word. Channel posts show no sent marks.
    const sent = row.getByRole('img', { name: 'отправлено', exact: true });
    await poll(() => sent.count()).toBe(type === 'group' ? 1 : 0);
    expect(await retry.count()).toBe(0);
    // Sent, the same row has its menu, "Удалить" among it.
    await row.getByText('вторая попытка').click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Удалить' }).waitFor();
  });

  it('the emoji panel stays open across three picks, the field keeping the focus', async () => {
    const { me, chatId } = await pair();
    const { page } = await openChat(me, chatId);
    await field(page).fill('итог: ');
    await page.getByRole('button', { name: 'Эмодзи' }).click();
    const panel = page.getByRole('dialog');
    for (const emoji of ['😀', '🔥', '☕']) {
      await panel.getByRole('button', { name: emoji }).click();
    }
    await poll(() => field(page).inputValue()).toBe('итог: 😀🔥☕');
    expect(await panel.count()).toBe(1);
    expect(await field(page).evaluate((element) => element === document.activeElement)).toBe(true);
    await screenshot(page, 'conversation-emoji-panel-light');
    await page.keyboard.press('Escape');
    await panel.waitFor({ state: 'detached' });
  });
});

describe('the list', { timeout: SLOW_CASE_MS }, () => {
  it('joins 4:59 apart, parts at 5:00 and at midnight with a day pill between', async () => {
    const { me, peer, chatId } = await pair();
    await seed(chatId, [
      { createdAt: at(0), senderId: peer.id, body: 'первое' },
      { createdAt: at(4, 59), senderId: peer.id, body: 'через 4:59' },
      { createdAt: at(9, 59), senderId: peer.id, body: 'через 5:00' },
      { createdAt: '2026-01-10T23:59:00.000Z', senderId: peer.id, body: 'до полуночи' },
      { createdAt: '2026-01-11T00:01:00.000Z', senderId: peer.id, body: 'после полуночи' },
    ]);
    const { page } = await openChat(me, chatId);
    await bubble(page, 'после полуночи').waitFor();
    const rowFacts = await messages(page)
      .locator('[data-message-row]')
      .evaluateAll((rows) =>
        rows.map((row) => [
          row.textContent?.match(/первое|через 4:59|через 5:00|до полуночи|после полуночи/)?.[0],
          row.querySelector('[data-sender-name]') !== null,
          row.hasAttribute('data-tail'),
        ]),
      );
    // Newest first, as the list holds them (it runs bottom-up).
    expect(rowFacts).toEqual([
      ['после полуночи', true, true],
      ['до полуночи', true, true],
      ['через 5:00', true, true],
      ['через 4:59', false, true],
      ['первое', true, false],
    ]);
    expect(await messages(page).getByText('11 января').count()).toBe(1);
    expect(await messages(page).getByText('10 января').count()).toBe(1);
  });

  it('👍 puts and takes away a reaction through its encoded path, the chip pressed between', async () => {
    const { me, peer, chatId } = await pair();
    await seed(chatId, [{ createdAt: at(0), senderId: peer.id, body: 'оцени' }]);
    const { page, host } = await openChat(me, chatId);
    await bubble(page, 'оцени').locator('.text-message').click({ button: 'right' });
    await page.getByRole('menuitemcheckbox', { name: 'Реакция 👍' }).waitFor();
    await screenshot(page, 'conversation-quick-reactions-light');
    await page.getByRole('menuitemcheckbox', { name: 'Реакция 👍' }).click();
    const chip = bubble(page, 'оцени').getByRole('button', { name: '👍 1' });
    await poll(() => chip.getAttribute('aria-pressed')).toBe('true');
    await chip.click();
    await poll(() => chip.count()).toBe(0);
    const calls = host.fetched
      .filter((request) => request.url.includes('/reactions/'))
      .map((request) => `${request.method} ${new URL(request.url).pathname.split('/').pop()}`);
    expect(calls).toEqual(['PUT %F0%9F%91%8D', 'DELETE %F0%9F%91%8D']);
  });

  it.each(['light', 'dark'] as const)(
    'draws every quick reaction in colour and a text-first symbol in its text face (%s)',
    async (theme) => {
      const { me, peer, chatId } = await pair();
      await seed(chatId, [{ createdAt: at(0), senderId: peer.id, body: 'смайлы' }]);
      const { page } = await openChat(me, chatId, { settings: { theme } });
      await bubble(page, 'смайлы').locator('.text-message').click({ button: 'right' });
      const reactions = page.getByRole('menuitemcheckbox', { name: /^Реакция / });
      await reactions.first().waitFor();
      const shown = (await reactions.evaluateAll((items) =>
        items.map((item) => item.getAttribute('aria-label')?.slice('Реакция '.length)),
      )) as string[];
      expect(shown).toEqual(['👍', '❤️', '😂', '😮', '😢', '🔥']);
      // U+263A is shown as an emoji only when asked for: it keeps the monochrome text glyph.
      const coloured = await colouredPixels(reactions.first(), [...shown, '\u263a']);
      expect(
        coloured.slice(0, -1).every((pixels) => pixels > 40),
        String(coloured),
      ).toBe(true);
      expect(coloured.at(-1)).toBe(0);
      await screenshot(page, `conversation-quick-reactions-emoji-${theme}`);
    },
  );

  it('forwards to three chats in the order picked, and a single target opens', async () => {
    const { me, peer, chatId } = await pair();
    const targets = [];
    for (const title of ['Альфа', 'Бета', 'Гамма']) {
      targets.push(await chat({ title, memberIds: [me.id, peer.id] }));
    }
    await chat({ title: 'Тайный', memberIds: [me.id, peer.id], isE2ee: true });
    await seed(chatId, [{ createdAt: at(0), senderId: peer.id, body: 'перешли' }]);
    const { page, host } = await openChat(me, chatId);

    const forward = async () => {
      await bubble(page, 'перешли').locator('.text-message').click({ button: 'right' });
      await page.getByRole('menuitem', { name: 'Переслать' }).click();
      return page.getByRole('dialog', { name: 'Переслать' });
    };
    let dialog = await forward();
    expect(await dialog.getByRole('switch').allTextContents()).not.toContain('Тайный');
    for (const title of ['Гамма', 'Альфа', 'Бета']) {
      await dialog.getByRole('switch', { name: title }).click();
    }
    await screenshot(page, 'conversation-forward-light');
    await dialog.getByRole('button', { name: 'Переслать в 3 чата' }).click();
    await poll(() => toasts(page)).toContain('Сообщение переслано');
    const bodies = () =>
      host.fetched
        .filter((request) => new URL(request.url).pathname === '/v1/messages/forward')
        .map((request) => JSON.parse(request.body ?? '{}') as { toChatIds: string[] });
    expect(bodies().map((body) => body.toChatIds)).toEqual([[targets[2], targets[0], targets[1]]]);
    expect(await page.evaluate(() => window.keloApp!.useUi.getState().activeChatId)).toBe(chatId);

    // A pick outlives a closed dialog.
    dialog = await forward();
    await dialog.getByRole('switch', { name: 'Бета' }).click();
    await page.keyboard.press('Escape');
    await poll(() => dialog.count()).toBe(0);
    dialog = await forward();
    expect(await dialog.getByRole('switch', { name: 'Бета' }).getAttribute('aria-checked')).toBe(
      'true',
    );
    await dialog.getByRole('button', { name: 'Переслать', exact: true }).click();
    await poll(() => page.evaluate(() => window.keloApp!.useUi.getState().activeChatId)).toBe(
      targets[1],
    );
    // Бета now holds both forwarded copies.
    await poll(() => bubble(page, 'Пересланное сообщение').count()).toBe(2);
  });

  it('the forward dialog offers no channel the user only reads and stops at 20 chats, saying so', async () => {
    const { me, peer, chatId } = await pair();
    await chat({ type: 'channel', title: 'Только читаю', memberIds: [peer.id, me.id] });
    await chat({ title: 'Чат', memberIds: [me.id, peer.id], count: 21 });
    await seed(chatId, [{ createdAt: at(0), senderId: peer.id, body: 'перешли' }]);
    const { page } = await openChat(me, chatId);
    await bubble(page, 'перешли').locator('.text-message').click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Переслать' }).click();
    const dialog = page.getByRole('dialog', { name: 'Переслать' });
    const rows = dialog.getByRole('switch');
    await poll(() => rows.count()).toBe(22);
    expect(await dialog.getByRole('switch', { name: 'Только читаю' }).count()).toBe(0);
    for (let i = 0; i < 20; i += 1) await rows.nth(i).click();
    await dialog.getByText('Можно выбрать не больше 20 чатов').waitFor();
    expect(await rows.nth(21).isDisabled()).toBe(true);
    await dialog.getByRole('button', { name: 'Переслать в 20 чата' }).waitFor();
    await screenshot(page, 'conversation-forward-limit-light');
    await page.evaluate(() => window.keloApp!.useSettings.getState().setTheme('dark'));
    await screenshot(page, 'conversation-forward-limit-dark');
  });

  it('shows a peer’s edit with "изм." and a peer’s deletion as "Сообщение удалено"', async () => {
    const { me, peer, chatId } = await pair();
    const [first, second] = await seed(chatId, [
      { createdAt: at(0), senderId: peer.id, body: 'было' },
      { createdAt: at(1), senderId: peer.id, body: 'уберу' },
    ]);
    const { page } = await openChat(me, chatId);
    await bubble(page, 'уберу').waitFor();
    await rest(peer, 'PATCH', `/v1/messages/${first?.id}`, { body: 'стало' });
    await bubble(page, 'стало').getByText('изм.').waitFor();
    await rest(peer, 'DELETE', `/v1/messages/${second?.id}`);
    await bubble(page, 'Сообщение удалено').waitFor();
    expect(await bubble(page, 'уберу').count()).toBe(0);
  });

  it('"изм." leaves a one-line edited text uncovered, own and peer’s', async () => {
    const { me, peer, chatId } = await pair();
    const [own, theirs] = await seed(chatId, [
      { createdAt: at(0), senderId: me.id, body: 'моё' },
      { createdAt: at(1), senderId: peer.id, body: 'их' },
    ]);
    const { page } = await openChat(me, chatId);
    await rest(me, 'PATCH', `/v1/messages/${own?.id}`, { body: 'да' });
    await rest(peer, 'PATCH', `/v1/messages/${theirs?.id}`, { body: 'ок' });
    for (const text of ['да', 'ок']) {
      const mark = bubble(page, text).getByText('изм.');
      await mark.waitFor();
      // The text's own box (a range over its words) against the corner holding "изм.".
      const apart = await mark.evaluate((element, body) => {
        const corner = element.parentElement!.getBoundingClientRect();
        const row = element.closest('[data-message-row]')!;
        const walker = document.createTreeWalker(row, NodeFilter.SHOW_TEXT);
        let node = walker.nextNode();
        while (node && node.textContent !== body) node = walker.nextNode();
        const range = document.createRange();
        range.selectNodeContents(node!);
        const words = range.getBoundingClientRect();
        return words.right <= corner.left || words.bottom <= corner.top;
      }, text);
      expect(apart).toBe(true);
    }
    await screenshot(page, 'conversation-edited-light');
    await page.evaluate(() => window.keloApp!.useSettings.getState().setTheme('dark'));
    await screenshot(page, 'conversation-edited-dark');
  });

  it('jumps within 20 pages and stops quietly beyond them', { timeout: PAGE_WALK_MS }, async () => {
    const { me, peer, chatId } = await pair();
    // 40 pages of 50, oldest first; one message a minute.
    const history = await seed(
      chatId,
      Array.from({ length: 2000 }, (_, n) => ({
        createdAt: new Date(Date.UTC(2026, 0, 1) + n * 60_000).toISOString(),
        senderId: peer.id,
        body: `сообщение ${n}`,
      })),
    );
    const { page, host } = await openChat(me, chatId);
    await bubble(page, 'сообщение 1999').waitFor();
    const pagesAsked = () =>
      host.fetched.filter((request) => new URL(request.url).pathname.endsWith('/messages')).length;
    const jump = () => page.evaluate(() => window.keloApp!.useUi.getState().jump);
    const pagesLoaded = () =>
      page.evaluate((id) => {
        const app = window.keloApp!;
        return (
          app.services().queryClient.getQueryData<{ pages: unknown[] }>(app.keys.messages(id))
            ?.pages.length ?? 0
        );
      }, chatId);

    // 12 pages back: found and highlighted, the target cleared.
    const near = history[2000 - 50 * 12 + 10];
    await ui(page, 'jumpTo', chatId, near?.id);
    // Page after page on a machine shared with other suites: allow each its time.
    await poll(jump, 60_000).toBeNull();
    await poll(
      () =>
        page.locator(`[id="msg-${near?.id}"]`).evaluate((row) => {
          const box = row.getBoundingClientRect();
          return box.top > 0 && box.bottom < window.innerHeight;
        }),
      // A loaded machine lays out 600 rows slowly once the jump has found its target.
      30_000,
    ).toBe(true);

    // The oldest lies beyond 20 further pages (13 of 40 are loaded): loading stops, the target
    // stays, no toast.
    const before = pagesAsked();
    const loadedBefore = await pagesLoaded();
    await ui(page, 'jumpTo', chatId, history[0]?.id);
    await poll(pagesAsked, 90_000).toBe(before + 20);
    // Once the last of them has landed and been drawn, a further page would have been asked for.
    await poll(pagesLoaded).toBe(loadedBefore + 20);
    await settledThroughHost(page);
    expect(pagesAsked()).toBe(before + 20);
    expect(await jump()).toMatchObject({ messageId: history[0]?.id });
    expect(await toasts(page)).toEqual([]);

    // Another target replaces the stalled one and gets its own 20 pages: the 7 left are loaded
    // and it is found.
    const oldest = history[5];
    await ui(page, 'jumpTo', chatId, oldest?.id);
    await poll(jump, 60_000).toBeNull();
    await page.locator(`[id="msg-${oldest?.id}"]`).waitFor({ timeout: scaledMs(30_000) });
    expect(pagesAsked()).toBe(before + 27);
  });

  it('a target missing from a short history ends with "Сообщение не найдено в истории"', async () => {
    const { me, peer, chatId } = await pair();
    await seed(chatId, [{ createdAt: at(0), senderId: peer.id, body: 'одно' }]);
    const { page } = await openChat(me, chatId);
    await bubble(page, 'одно').waitFor();
    await ui(page, 'jumpTo', chatId, '0190d4c2-0000-7000-8000-0000000000ff');
    await poll(() => toasts(page)).toEqual(['Сообщение не найдено в истории']);
  });

  it('a channel subscriber gets the mute switch and no composer', async () => {
    const owner = await account('owner_user', 'Владелец');
    const me = await account('me_user', 'Я');
    const channelId = await chat({
      type: 'channel',
      title: 'Новости',
      memberIds: [owner.id, me.id],
      isPublic: true,
      username: 'news_room',
    });
    await seed(channelId, [{ createdAt: at(0), senderId: owner.id, body: 'пост' }]);
    const { page } = await openChat(me, channelId);
    await bubble(page, 'пост').waitFor();
    expect(await field(page).count()).toBe(0);
    await page.getByRole('button', { name: 'Выключить уведомления' }).click();
    await page.getByRole('button', { name: 'Включить уведомления' }).waitFor();
    expect(await conversation(page).getByText('публичный канал · 2 подписчика').count()).toBe(1);
  });
});

describe('a long history', { timeout: SLOW_CASE_MS }, () => {
  it('keeps the row read in place while a page lands above and a message comes in; a quote far up is reached and the way back down', async () => {
    const { me, peer, chatId } = await pair();
    // Six pages of rows of differing heights; the newest quotes the third oldest.
    const history = await seed(
      chatId,
      Array.from({ length: 300 }, (_, n) => ({
        createdAt: new Date(Date.UTC(2026, 0, 1) + n * 60_000).toISOString(),
        senderId: n % 3 === 0 ? me.id : peer.id,
        body: `строка ${n} ${'слово '.repeat((n * 7) % 60)}`.trim(),
        ...(n === 299 ? { replyTo: 2 } : {}),
      })),
    );
    const { page } = await openChat(me, chatId);
    const log = messages(page);
    await bubble(page, 'строка 299').waitFor();
    const loaded = () =>
      page.evaluate((id) => {
        const app = window.keloApp!;
        const data = app
          .services()
          .queryClient.getQueryData<{ pages: { items: unknown[] }[] }>(app.keys.messages(id));
        return data?.pages.reduce((sum, each) => sum + each.items.length, 0) ?? 0;
      }, chatId);
    /** The row across the list's middle, and where it stands. */
    const middle = () =>
      log.evaluate((list) => {
        const box = list.getBoundingClientRect();
        const y = box.top + box.height / 2;
        const row = [...list.querySelectorAll('[data-message-row]')].find((each) => {
          const rect = each.getBoundingClientRect();
          return rect.top <= y && rect.bottom >= y;
        });
        return row ? { id: row.id, top: row.getBoundingClientRect().top } : null;
      });
    const standing = (id: string) =>
      page.locator(`[id="${id}"]`).evaluate((row) => row.getBoundingClientRect().top);
    const inView = (id: string | undefined) =>
      page.locator(`[id="msg-${id}"]`).evaluate((row) => {
        const list = row.closest('[role="log"]')!.getBoundingClientRect();
        const box = row.getBoundingClientRect();
        return box.top >= list.top && box.bottom <= list.bottom;
      });

    /** Once the page has drawn what it holds: rows above the view, or a new one below. */
    const grown = async (height: number) => {
      await poll(() => log.evaluate((list) => list.scrollHeight)).toBeGreaterThan(height);
      await framesLater(page);
    };
    const height = () => log.evaluate((list) => list.scrollHeight);

    // Each older page is held back: the row read is noted while it is on its way.
    while ((await loaded()) < history.length) {
      const before = await loaded();
      await server.hold({ path: `/v1/chats/${chatId}/messages`, times: 1 });
      await log.evaluate((list) => {
        list.scrollTop = -(list.scrollHeight - list.clientHeight) + 200;
      });
      await poll(() => server.held()).toHaveLength(1);
      const read = await middle();
      expect(read).not.toBeNull();
      const tall = await height();
      await server.release();
      await poll(loaded).toBeGreaterThan(before);
      await grown(tall);
      expect(Math.abs((await standing(read!.id)) - read!.top)).toBeLessThan(1);
    }

    // A message from the peer while the reader is far up: what is read stays where it is.
    const read = await middle();
    const tall = await height();
    await rest(peer, 'POST', `/v1/chats/${chatId}/messages`, {
      clientMsgId: '0191f3a2-7c1e-7a10-9d00-000000000301',
      body: 'новое снизу',
    });
    await poll(() => stored(chatId).then((list) => list.length)).toBe(301);
    await poll(loaded).toBe(301);
    await grown(tall);
    expect(Math.abs((await standing(read!.id)) - read!.top)).toBeLessThan(1);

    // Down to the newest, then its quote reaches the third oldest, far above the rendered rows.
    await page.getByRole('button', { name: 'К последним сообщениям' }).click();
    await poll(() => bubble(page, 'новое снизу').count()).toBe(1);
    await poll(() => inView(history[299]?.id)).toBe(true);
    await bubble(page, 'строка 299')
      .getByRole('button', { name: /строка 2 / })
      .click();
    await poll(() => inView(history[2]?.id)).toBe(true);
    await poll(() => page.getByRole('button', { name: 'К последним сообщениям' }).count()).toBe(1);
  });
});

describe('edits', () => {
  it('Arrow Up edits the own text in a plain chat; the peer reads it with "изм."', async () => {
    const { me, peer, chatId } = await pair();
    const mine = await openChat(me, chatId);
    const theirs = await openChat(peer, chatId);
    await field(mine.page).fill('черновик');
    await field(mine.page).press('Enter');
    await bubble(theirs.page, 'черновик').waitFor();
    await field(mine.page).press('ArrowUp');
    await mine.page.getByText('Редактирование').waitFor();
    await field(mine.page).fill('исправлено');
    await field(mine.page).press('Enter');
    await bubble(theirs.page, 'исправлено').getByText('изм.').waitFor();
    const patches = mine.host.fetched.filter((request) => request.method === 'PATCH');
    expect(patches.map((request) => JSON.parse(request.body ?? '{}') as unknown)).toEqual([
      { body: 'исправлено' },
    ]);
  });

  it('an edit in an end-to-end chat reaches the peer sealed: it reads the new text, the server keeps no body', async () => {
    const { me, peer, chatId } = await pair('direct', { isE2ee: true });
    const mine = await openChat(me, chatId);
    const theirs = await openChat(peer, chatId);
    await field(mine.page).fill('тайна');
    await field(mine.page).press('Enter');
    await bubble(theirs.page, 'тайна').waitFor();
    await bubble(mine.page, 'тайна').locator('.text-message').click({ button: 'right' });
    const menu = mine.page.getByRole('menu');
    expect(await menu.getByRole('menuitem').allTextContents()).toEqual(['Ответить', 'Удалить']);
    await mine.page.keyboard.press('Escape');
    await field(mine.page).press('ArrowUp');
    await field(mine.page).fill('новая тайна');
    await field(mine.page).press('Enter');
    await bubble(theirs.page, 'новая тайна').getByText('изм.').waitFor();
    const [kept] = await stored(chatId);
    expect(kept).toMatchObject({ kind: 'encrypted', body: null });
    expect(kept?.editedAt).not.toBeNull();
    await screenshot(theirs.page, 'conversation-e2ee-light');
  });

  it('the ··· menu stays by its button while the pointer goes over to it', async () => {
    const { me, peer, chatId } = await pair();
    await seed(chatId, [{ createdAt: at(0), senderId: peer.id, body: 'вопрос' }]);
    const { page } = await openChat(me, chatId);
    const row = bubble(page, 'вопрос');
    await row.hover();
    await row.getByRole('button', { name: 'Действия с сообщением' }).click();
    const item = page.getByRole('menuitem', { name: 'Ответить' });
    // The pointer leaves the row for the menu: the button the menu hangs from must stay.
    await item.hover();
    await page.evaluate(
      () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))),
    );
    await expect(
      row.getByRole('button', { name: 'Действия с сообщением' }).isVisible(),
    ).resolves.toBe(true);
    await item.click();
    await page.getByText('Ответ Пётр').waitFor();
  });

  it.each([
    ['Ответить', 'the right-click menu', 'вопрос', 'Ответ Пётр', 'ответ', 'ответ'],
    ['Изменить', 'the right-click menu', 'моё', 'Редактирование', ' правка', 'моё правка'],
    ['Ответить', 'the ··· menu', 'вопрос', 'Ответ Пётр', 'ответ', 'ответ'],
    ['Изменить', 'the ··· menu', 'моё', 'Редактирование', ' правка', 'моё правка'],
    ['Ответить', 'its button', 'вопрос', 'Ответ Пётр', 'ответ', 'ответ'],
  ])(
    '"%s" from %s leaves the field focused for typing, chosen again once it has left',
    async (item, way, text, banner, typed, result) => {
      const { me, peer, chatId } = await pair();
      await seed(chatId, [
        { createdAt: at(0), senderId: peer.id, body: 'вопрос' },
        { createdAt: at(1), senderId: me.id, body: 'моё' },
      ]);
      const { page } = await openChat(me, chatId);
      const row = bubble(page, text);
      const focused = () => field(page).evaluate((element) => element === document.activeElement);
      // The second time the reply or the edit is already under way: only the focus changes.
      for (const [round, expected] of [result, `${result}${typed}`].entries()) {
        if (round > 0) {
          await field(page).evaluate((element) => (element as HTMLElement).blur());
          await poll(focused).toBe(false);
        }
        if (way === 'its button') {
          await row.hover();
          await row.getByRole('button', { name: item }).click();
        } else {
          if (way === 'the right-click menu') {
            await row.locator('.text-message').click({ button: 'right' });
          } else {
            await row.hover();
            await row.getByRole('button', { name: 'Действия с сообщением' }).click();
          }
          await page.getByRole('menuitem', { name: item }).click();
        }
        await page.getByText(banner).waitFor();
        await page.getByRole('menu').waitFor({ state: 'detached' });
        await poll(focused).toBe(true);
        await page.keyboard.press('End');
        await page.keyboard.type(typed);
        expect(await field(page).inputValue()).toBe(expected);
      }
    },
  );
});

describe('looks', () => {
  it.each([
    ['wide', 'light', WIDE],
    ['wide', 'dark', WIDE],
    ['compact', 'light', COMPACT],
    ['compact', 'dark', COMPACT],
  ] as const)('%s, %s', async (name, theme, viewport) => {
    const { me, peer, chatId } = await pair();
    const [first] = await seed(chatId, [
      { createdAt: at(0), senderId: peer.id, body: 'Привет! Как дела с релизом?' },
      { createdAt: at(1), senderId: peer.id, body: 'Ссылка: https://example.test/plan' },
      {
        createdAt: at(3),
        senderId: me.id,
        body: 'Почти готово, осталось пару тестов',
        replyTo: 0,
        reactions: [{ emoji: '🔥', userIds: [peer.id] }],
      },
      { createdAt: at(4), senderId: me.id, body: 'К вечеру выложу' },
      {
        createdAt: at(6),
        senderId: peer.id,
        system: { action: 'title_changed', title: 'Команда' },
      },
    ]);
    const { page } = await openChat(me, chatId, { viewport, settings: { theme } });
    await bubble(page, 'К вечеру выложу').waitFor();
    await ui(page, 'setReplyTo', chatId, first);
    await field(page).fill('Отвечаю');
    await screenshot(page, `conversation-${name}-${theme}`);
  });
});
