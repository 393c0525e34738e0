// Calls through the page's real entry in Chromium against the devserver: the real media-server
// client, which meets only a refused loopback address here (no media server runs on this
// machine), and the call screens of two users over the scripted media server, whose part each
// test plays on both pages.
import { mkdir } from 'node:fs/promises';
import { resolve } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, beforeEach, expect, inject, it } from 'vitest';
import { openApp, restCalls, serveApp, waitForOnline, type AppPage } from './appSupport';
import { ControlClient, type ControlAccount } from '../../devserver/src/testing/controlClient';
import { launchChromium, loadedScripts } from './support/browser';
import type { ServedPage } from './support/servePage';
import { stillScreenshot } from './support/stillScreenshot';
import { freshPair } from './support/accounts';
import { SCREENSHOTS } from './shellSupport';
import { scaledMs } from '../../scripts/test-scale.mjs';

const apiUrl = inject('apiUrl');
const server = new ControlClient(apiUrl);
/** Nothing listens on port 1: the media connection is refused at once. */
const REFUSED_MEDIA_URL = 'wss://127.0.0.1:1/';
const MEDIA_CHUNK = /\/livekitRoom-[\w-]+\.js$/;

let browser: Browser;
let served: ServedPage;
let app: AppPage | undefined;
/** Pages of the call-screen tests, closed after each. */
let opened: AppPage[] = [];
let anna: ControlAccount;
let boris: ControlAccount;
let chatId: string;

beforeAll(async () => {
  // The fake camera gives the local tiles a picture.
  browser = await launchChromium({ media: true });
  served = await serveApp(apiUrl);
  await mkdir(SCREENSHOTS, { recursive: true });
});

afterAll(async () => {
  await browser?.close();
  await served?.stop();
});

beforeEach(async () => {
  ({ anna, boris } = await freshPair(server));
  chatId = await server.createChat([anna.userId, boris.userId]);
  await server.enableCalls(REFUSED_MEDIA_URL);
});

afterEach(async () => {
  await app?.context.close();
  app = undefined;
  for (const page of opened) await page.context.close();
  opened = [];
  expect(await server.bugs()).toEqual([]);
});

it('a join whose media connection fails shows the failure, keeps no call and leaves once', async () => {
  // Every script the page loads from its first request on (a reload in place of this would
  // race the start's token refresh, which a reload cuts short).
  let scripts: string[] = [];
  app = await openApp(browser, served.url, {
    refreshToken: anna.tokens.refreshToken,
    prepare: (context) => void context.on('page', (tab) => (scripts = loadedScripts(tab))),
  });
  const { page, host } = app;
  await waitForOnline(page);
  const started = await fetch(`${apiUrl}/v1/chats/${chatId}/call`, {
    method: 'POST',
    headers: {
      'Content-Type': 'application/json',
      Authorization: `Bearer ${boris.tokens.accessToken}`,
    },
    body: JSON.stringify({ kind: 'audio' }),
  });
  expect(started.status).toBe(200);
  await page.waitForFunction(() => window.keloApp!.calls.useCall.getState().incoming !== null);
  expect(scripts.filter((script) => MEDIA_CHUNK.test(script))).toEqual([]);

  await page.evaluate(async () => {
    const { calls } = window.keloApp!;
    const incoming = calls.useCall.getState().incoming;
    if (incoming) await calls.joinCall(incoming, false);
  });

  const outcome = await page.evaluate(() => ({
    toasts: window.keloApp!.useToasts.getState().toasts.map((toast) => toast.message),
    active: window.keloApp!.calls.useCall.getState().active,
    incoming: window.keloApp!.calls.useCall.getState().incoming,
    audio: document.querySelectorAll('[data-call-audio]').length,
  }));
  expect(outcome).toEqual({
    toasts: ['Что-то пошло не так'],
    active: null,
    incoming: null,
    audio: 0,
  });
  expect(scripts.filter((script) => MEDIA_CHUNK.test(script))).toHaveLength(1);
  const callRequests = () => restCalls(host).filter((call) => call.includes(`/${chatId}/call`));
  await expect
    .poll(callRequests)
    .toEqual([`POST /v1/chats/${chatId}/call/join`, `POST /v1/chats/${chatId}/call/leave`]);
});

it('the scripted media server of the test pages shows real pictures', async () => {
  app = await openApp(browser, served.url, {
    refreshToken: anna.tokens.refreshToken,
    prepare: async (context) => {
      await context.addInitScript(() => {
        window.keloFakeRoom = true;
      });
    },
  });
  const { page } = app;
  await waitForOnline(page);
  await page.evaluate(async (chat) => {
    const { calls } = window.keloApp!;
    await calls.startCall(chat, 'video');
    window.keloRooms!.room.join('boris.web', { name: 'Борис', camera: true });
  }, chatId);
  const sizes = await page.evaluate(async () => {
    const { participants } = window.keloApp!.calls.useCall.getState().active!;
    return Promise.all(
      participants.map(async (participant) => {
        const video = document.createElement('video');
        video.muted = true;
        participant.camera?.attach(video);
        document.body.append(video);
        await video.play().catch(() => {});
        // The first frame gives the size, however long a busy machine takes to draw it.
        while (video.videoWidth === 0) {
          await new Promise((sized) => {
            video.addEventListener('loadedmetadata', sized, { once: true });
            video.addEventListener('resize', sized, { once: true });
          });
        }
        return { name: participant.name, width: video.videoWidth };
      }),
    );
  });
  expect(sizes.map(({ name }) => name)).toEqual(['anna_k', 'Борис']);
  for (const { width } of sizes) expect(width).toBeGreaterThan(0);
});

// The call screens, two users in a direct chat, each page with the scripted media server.

/** Two signed-in pages on a loaded machine take longer than one test's usual time. */
const TWO_PAGES_MS = scaledMs(60_000);

/** The media server names a participant by its user and device. */
const identity = (who: ControlAccount) => `${who.userId}.web`;

async function directChat(): Promise<string> {
  const created = (await server.control('POST', 'chats', {
    type: 'direct',
    memberIds: [anna.userId, boris.userId],
  })) as { chat: { id: string } };
  return created.chat.id;
}

/** Signed in, online, with the direct chat open and its call buttons offered. */
async function openCallApp(who: ControlAccount, chat: string): Promise<Page> {
  const opening = await openApp(browser, served.url, {
    refreshToken: who.tokens.refreshToken,
    viewport: { width: 1240, height: 820 },
    prepare: async (context) => {
      await context.addInitScript(() => {
        window.keloFakeRoom = true;
      });
    },
  });
  opened.push(opening);
  const { page } = opening;
  await waitForOnline(page);
  await page.evaluate((id) => window.keloApp!.useUi.getState().openChat(id), chat);
  await page.locator(`section[data-conversation="${chat}"]`).waitFor();
  return page;
}

const fullCall = (page: Page, title: string) =>
  page
    .locator('[data-call-screen="full"]')
    .and(page.getByRole('dialog', { name: `Звонок: ${title}` }));
const miniCall = (page: Page, title: string) =>
  page
    .locator('[data-call-screen="mini"]')
    .and(page.getByRole('dialog', { name: `Звонок: ${title}` }));
const status = (page: Page) => page.locator('[data-call-status]');
const tile = (page: Page, name: string) => page.getByRole('group', { name: `Участник ${name}` });
const toasts = (page: Page) =>
  page.evaluate(() => window.keloApp!.useToasts.getState().toasts.map((t) => t.message));
const callRequests = (page: AppPage, chat: string) =>
  restCalls(page.host).filter((call) => call.includes(`/${chat}/call`));
/** The seconds the call clock in the status line shows, or null before it runs. */
async function clockSeconds(page: Page): Promise<number | null> {
  const [, minutes, seconds] =
    / · (\d+):(\d\d)$/.exec((await status(page).textContent()) ?? '') ?? [];
  return minutes === undefined ? null : Number(minutes) * 60 + Number(seconds);
}

/** The clock runs from the moment of joining, `joinedAfter` (a time before that moment) or later. */
async function clockFrom(page: Page, joinedAfter: number): Promise<void> {
  await expect.poll(() => clockSeconds(page)).not.toBeNull();
  const shown = (await clockSeconds(page))!;
  expect(shown).toBeLessThanOrEqual(Math.ceil((Date.now() - joinedAfter) / 1000));
}

const shot = (page: Page, name: string) =>
  stillScreenshot(page, resolve(SCREENSHOTS, `calls-${name}.png`));

/** Plays the media server on `page`: `who` joins the room the page is connected to. */
async function joinRoom(page: Page, who: ControlAccount, camera: boolean): Promise<void> {
  await page.evaluate(
    ([id, name, withCamera]) => {
      window.keloRooms!.room.join(id, { name, camera: withCamera });
    },
    [identity(who), who === anna ? 'anna_k' : 'boris_k', camera] as const,
  );
}

const appOf = (page: Page) => opened.find((entry) => entry.page === page)!;

it(
  'a video call from the header rings the peer, both talk, mute, minimise and hang up, and the chat says how long it took',
  async () => {
    const direct = await directChat();
    const [caller, callee] = await Promise.all([
      openCallApp(anna, direct),
      openCallApp(boris, direct),
    ]);

    await caller.getByRole('button', { name: 'Видеозвонок' }).click();
    const callerScreen = fullCall(caller, 'boris_k');
    await callerScreen.waitFor();
    await expect.poll(() => status(caller).textContent()).toBe('Видеозвонок · Вызов…');
    await callerScreen.getByText('Ждём ответа…').waitFor();

    const sheet = callee.getByRole('alertdialog', { name: 'Видеозвонок: anna_k' });
    await sheet.getByText('Входящий видеозвонок…').waitFor();
    // My own call never rings for me.
    await expect(caller.getByRole('alertdialog').count()).resolves.toBe(0);
    await shot(callee, 'sheet');
    const answered = Date.now();
    await sheet.getByRole('button', { name: 'Ответить', exact: true }).click();
    await fullCall(callee, 'anna_k').waitFor();
    await expect.poll(() => sheet.count()).toBe(0);
    // The call had a participant already: the clock runs from the moment of joining.
    await expect.poll(() => status(callee).textContent()).toMatch(/^Видеозвонок · \d+:\d\d$/);
    await clockFrom(callee, answered);

    const joined = Date.now();
    await joinRoom(caller, boris, true);
    await joinRoom(callee, anna, true);
    await expect.poll(() => status(caller).textContent()).toMatch(/^Видеозвонок · \d+:\d\d$/);
    await clockFrom(caller, joined);
    await expect.poll(() => callerScreen.getByText('Ждём ответа…').count()).toBe(0);
    await tile(caller, 'Вы').waitFor();
    await tile(caller, 'boris_k').waitFor();
    // Answered without the camera: the callee's own tile shows an avatar, the caller's a picture.
    await expect(tile(callee, 'Вы').locator('video').count()).resolves.toBe(0);
    await expect.poll(() => tile(caller, 'Вы').locator('video').count()).toBe(1);

    await caller.getByRole('button', { name: 'Выключить микрофон' }).click();
    await caller.getByRole('button', { name: 'Включить микрофон' }).waitFor();
    await tile(caller, 'Вы').getByRole('img', { name: 'микрофон выключен' }).waitFor();
    await shot(caller, 'grid-2');

    // The media server plays the peer sharing a screen with sound: the grid gives way to the stage.
    await caller.evaluate((id) => window.keloRooms!.room.shareScreen(id, true), identity(boris));
    const stage = callerScreen.locator(`[data-call-stage="${identity(boris)}"]`);
    await stage.getByRole('img', { name: 'со звуком' }).waitFor();
    await expect.poll(() => stage.locator('video').count()).toBe(1);
    await shot(caller, 'stage');
    await caller.evaluate((id) => window.keloRooms!.room.stopScreen(id), identity(boris));
    await callerScreen.locator('[data-call-grid="2"]').waitFor();

    // Nine in the dark theme: three columns in a wide window.
    await caller.evaluate(() => {
      window.keloApp!.useSettings.getState().setTheme('dark');
      for (let n = 1; n <= 7; n += 1)
        window.keloRooms!.room.join(`guest${n}.web`, { name: `Гость ${n}` });
    });
    await callerScreen.locator('[data-call-grid="3"]').waitFor();
    await shot(caller, 'grid-9-dark');
    await caller.evaluate(() => {
      for (let n = 1; n <= 7; n += 1) window.keloRooms!.room.leave(`guest${n}.web`);
    });
    await callerScreen.locator('[data-call-grid="2"]').waitFor();

    await caller.getByRole('button', { name: 'Свернуть' }).click();
    const mini = miniCall(caller, 'boris_k');
    await mini.waitFor();
    await expect.poll(() => callerScreen.count()).toBe(0);
    await expect
      .poll(() => mini.locator('[data-call-status]').textContent())
      .toMatch(/^Видеозвонок · \d+:\d\d$/);
    await shot(caller, 'mini');

    await mini.getByRole('button', { name: 'Завершить звонок' }).first().click();
    await expect.poll(() => mini.count()).toBe(0);
    await expect
      .poll(() => callRequests(appOf(caller), direct))
      .toEqual([`POST /v1/chats/${direct}/call`, `POST /v1/chats/${direct}/call/leave`]);
    // The clock runs on its own, second by second.
    await expect.poll(() => clockSeconds(callee)).toBeGreaterThan(0);
    await callee.evaluate((id) => window.keloRooms!.room.leave(id), identity(anna));
    await fullCall(callee, 'anna_k').getByRole('button', { name: 'Завершить звонок' }).click();
    await expect.poll(() => fullCall(callee, 'anna_k').count()).toBe(0);
    expect(callRequests(appOf(callee), direct)).toEqual([
      `POST /v1/chats/${direct}/call/join`,
      `POST /v1/chats/${direct}/call/leave`,
    ]);

    // The last one out ends the call; both chats get its line.
    for (const page of [caller, callee]) {
      await page
        .getByRole('log', { name: 'Сообщения' })
        .getByText(/^Видеозвонок · /)
        .waitFor();
    }
    await expect.poll(() => toasts(caller)).toEqual([]);
  },
  TWO_PAGES_MS,
);

it(
  'a declined call tells the caller, ends, and the chat says it was missed',
  async () => {
    const direct = await directChat();
    const [caller, callee] = await Promise.all([
      openCallApp(anna, direct),
      openCallApp(boris, direct),
    ]);

    await caller.getByRole('button', { name: 'Аудиозвонок' }).click();
    await fullCall(caller, 'boris_k').waitFor();
    const sheet = callee.getByRole('alertdialog', { name: 'Звонок: anna_k' });
    await sheet.getByText('Входящий звонок…').waitFor();
    // An audio call offers no answer with the camera.
    expect(await sheet.getByRole('button').allTextContents()).toEqual(['Отклонить', 'Ответить']);
    // Narrowed only now: the compact layout's history entry for the open chat would count as a
    // new page load for the host's stand-in, which would then drop the page's socket.
    await callee.setViewportSize({ width: 390, height: 780 });
    await shot(callee, 'sheet-compact');
    await sheet.getByRole('button', { name: 'Отклонить' }).click();
    await expect.poll(() => sheet.count()).toBe(0);
    await expect
      .poll(() => callRequests(appOf(callee), direct))
      .toEqual([`POST /v1/chats/${direct}/call/decline`]);

    await expect.poll(() => toasts(caller)).toContain('Собеседник отклонил звонок');
    await expect.poll(() => fullCall(caller, 'boris_k').count()).toBe(0);
    await caller.getByRole('log', { name: 'Сообщения' }).getByText('Пропущенный звонок').waitFor();
    expect(callRequests(appOf(caller), direct)).toEqual([`POST /v1/chats/${direct}/call`]);
  },
  TWO_PAGES_MS,
);

it('the small player dropped partly outside the window, or left outside by a smaller one, comes back in', async () => {
  const direct = await directChat();
  const caller = await openCallApp(anna, direct);
  await caller.getByRole('button', { name: 'Аудиозвонок' }).click();
  await fullCall(caller, 'boris_k').getByRole('button', { name: 'Свернуть' }).click();
  const mini = miniCall(caller, 'boris_k');
  await mini.waitFor();
  const handle = mini.getByRole('button', { name: 'Перетащить' });
  /** The card's edges' distances from the window's left, top, right and bottom. */
  const gaps = async () => {
    const box = (await mini.boundingBox())!;
    const view = caller.viewportSize()!;
    return [box.x, box.y, view.width - box.x - box.width, view.height - box.y - box.height].map(
      Math.round,
    );
  };
  async function dropAt(x: number, y: number): Promise<void> {
    const box = (await handle.boundingBox())!;
    await caller.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await caller.mouse.down();
    await caller.mouse.move(x, y, { steps: 10 });
    await caller.mouse.up();
  }

  // The handle sits mid-card: dropped at a corner, the card would stick out of the window.
  await dropAt(1, 1);
  await expect.poll(async () => (await gaps()).slice(0, 2)).toEqual([8, 8]);
  await shot(caller, 'mini-top-left');
  const view = caller.viewportSize()!;
  await dropAt(view.width - 1, view.height - 1);
  await expect.poll(async () => (await gaps()).slice(2)).toEqual([8, 8]);
  await dropAt(1, 1);
  await expect.poll(async () => (await gaps()).slice(0, 2)).toEqual([8, 8]);
  await caller.setViewportSize({ width: 900, height: 600 });
  await expect.poll(async () => (await gaps()).every((gap) => gap >= 8)).toBe(true);
  await mini.getByRole('button', { name: 'Завершить звонок' }).first().click();
  await expect.poll(() => mini.count()).toBe(0);
});

it('failing devices say why and the call goes on; a server that stops offering calls refuses the next', async () => {
  const direct = await directChat();
  const caller = await openCallApp(anna, direct);
  await caller.getByRole('button', { name: 'Аудиозвонок' }).click();
  const screen = fullCall(caller, 'boris_k');
  await screen.waitFor();
  await expect.poll(() => status(caller).textContent()).toBe('Аудиозвонок · Вызов…');
  await caller.setViewportSize({ width: 390, height: 780 });
  await screen.getByText('Ждём ответа…').waitFor();
  await shot(caller, 'ringing-compact');

  await caller.evaluate(() =>
    window.keloRooms!.room.localParticipant.failNext('camera', 'NotReadableError'),
  );
  await screen.getByRole('button', { name: 'Включить камеру' }).click();
  await expect.poll(() => toasts(caller)).toEqual(['Устройство занято другим приложением']);
  await caller.evaluate(() => window.keloRooms!.room.deviceError('NotAllowedError'));
  await expect
    .poll(() => toasts(caller))
    .toEqual([
      'Устройство занято другим приложением',
      'Нет доступа к микрофону или камере. Разрешите его в настройках системы',
    ]);
  await screen.getByRole('button', { name: 'Включить камеру' }).waitFor();
  await screen.getByRole('button', { name: 'Выключить микрофон' }).waitFor();
  await expect.poll(() => status(caller).textContent()).toBe('Аудиозвонок · Вызов…');

  // A server that stops offering calls refuses the next one; the page says so and keeps none.
  await screen.getByRole('button', { name: 'Завершить звонок' }).click();
  await expect.poll(() => screen.count()).toBe(0);
  await server.control('PUT', 'calls', { enabled: false });
  await caller.getByRole('button', { name: 'Видеозвонок' }).click();
  await expect.poll(() => toasts(caller)).toContain('Звонки на этом сервере не настроены');
  await expect.poll(() => screen.count()).toBe(0);
});
