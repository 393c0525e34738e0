// The call engine through the page's real entry in Chromium with the real media-server client,
// which meets only a refused loopback address here: no media server runs on this machine.
import type { Browser } from 'playwright-core';
import { afterAll, afterEach, beforeAll, beforeEach, expect, inject, it } from 'vitest';
import { openApp, restCalls, serveApp, waitForOnline, type AppPage } from './appSupport';
import { ControlClient, type ControlAccount } from '../../devserver/src/testing/controlClient';
import { launchChromium, loadedScripts } from './support/browser';
import type { ServedPage } from './support/servePage';
import { freshPair } from './support/accounts';

const apiUrl = inject('apiUrl');
const server = new ControlClient(apiUrl);
/** Nothing listens on port 1: the media connection is refused at once. */
const REFUSED_MEDIA_URL = 'wss://127.0.0.1:1/';
const MEDIA_CHUNK = /\/livekitRoom-[\w-]+\.js$/;

let browser: Browser;
let served: ServedPage;
let app: AppPage | undefined;
let anna: ControlAccount;
let boris: ControlAccount;
let chatId: string;

beforeAll(async () => {
  browser = await launchChromium();
  served = await serveApp(apiUrl);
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
  expect(await server.bugs()).toEqual([]);
});

it('a join whose media connection fails shows the failure, keeps no call and leaves once', async () => {
  app = await openApp(browser, served.url, { refreshToken: anna.tokens.refreshToken });
  const { page, host } = app;
  const scripts = loadedScripts(page);
  await page.reload();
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
  app = await openApp(browser, served.url, { refreshToken: anna.tokens.refreshToken });
  const { page, context } = app;
  await context.addInitScript(() => {
    window.keloFakeRoom = true;
  });
  await page.reload();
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
        for (let i = 0; i < 50 && video.videoWidth === 0; i += 1) {
          await new Promise((resolve) => setTimeout(resolve, 100));
        }
        return { name: participant.name, width: video.videoWidth };
      }),
    );
  });
  expect(sizes.map(({ name }) => name)).toEqual(['anna_k', 'Борис']);
  for (const { width } of sizes) expect(width).toBeGreaterThan(0);
});
