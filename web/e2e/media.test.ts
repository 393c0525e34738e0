// Media transfer in Chromium against the devserver, two users: attachments put to the server's
// object store (on the browser and the desktop platform), sealed in an encrypted chat and opened
// by the peer, a voice note recorded from the fake microphone, the avatar through the kit's
// picker, and the ringtone rendered offline.
import { resolve } from 'node:path';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, inject, it } from 'vitest';
import { ControlClient, type ControlAccount } from '../../devserver/src/testing/controlClient';
import { launchChromium, loopbackOnly, openTestPage } from './support/browser';
import { attachDesktopHost } from './support/desktopHost';
import type { HostStandIn } from './support/hostStandIn';
import { servePage, type ServedPage } from './support/servePage';
import { stillScreenshot } from './support/stillScreenshot';
import { freshPair } from './support/accounts';
import { account, chat, type Account } from './accountSupport';
import { waitForOnline } from './appSupport';
import { COMPACT, screenshot, ui, useShellSuite, view, WIDE } from './shellSupport';
import { scaledMs } from '../../scripts/test-scale.mjs';

const server = new ControlClient(inject('apiUrl'));
const PAGE_ROOT = resolve(import.meta.dirname, 'mediaPage');
const SCREENSHOTS = resolve(import.meta.dirname, '../../.test-artifacts/screenshots');
/**
 * For the cases that sign in to the real app and record, upload or play, in one page or two:
 * a loaded machine needs more than the default time.
 */
const SLOW_CASE_MS = scaledMs(60_000);

let browser: Browser;
let served: ServedPage;
let contexts: BrowserContext[] = [];
let anna: ControlAccount;
let boris: ControlAccount;

beforeAll(async () => {
  browser = await launchChromium({ media: true });
  served = await servePage({ root: PAGE_ROOT, apiUrl: inject('apiUrl') });
});

afterAll(async () => {
  await browser?.close();
  await served?.stop();
});

beforeEach(async () => {
  ({ anna, boris } = await freshPair(server));
});

afterEach(async () => {
  for (const context of contexts) await context.close();
  contexts = [];
  expect(await server.bugs()).toEqual([]);
});

interface Opened {
  page: Page;
  host: HostStandIn | undefined;
  /** The JSON bodies of the page's presign requests. */
  presigns: unknown[];
}

/** The media page signed in as `who`, on the browser platform or behind the host stand-in. */
async function open(who: ControlAccount, desktop = false): Promise<Opened> {
  const context = await browser.newContext();
  contexts.push(context);
  await loopbackOnly(context);
  const host = desktop ? await attachDesktopHost(context) : undefined;
  const page = await context.newPage();
  const presigns: unknown[] = [];
  page.on('request', (request) => {
    if (request.method() === 'POST' && request.url().endsWith('/v1/attachments/presign')) {
      presigns.push(JSON.parse(request.postData() ?? 'null'));
    }
  });
  await openTestPage(page, served.url, 'keloMedia');
  await page.evaluate((tokens) => window.keloMedia!.signIn(tokens), who.tokens);
  return { page, host, presigns };
}

/** Presigns seen by the page, also those the desktop platform sent through the host. */
function presignsOf(opened: Opened): unknown[] {
  if (!opened.host) return opened.presigns;
  return opened.host
    .called('net_fetch')
    .map((call) => call.args.request as { method: string; url: string; body?: string })
    .filter((request) => request.method === 'POST' && request.url.endsWith('/attachments/presign'))
    .map((request) => JSON.parse(request.body ?? 'null') as unknown);
}

interface StorageEntry {
  method: string;
  key: string;
  status: number;
  size: number;
  contentType: string | null;
}

const storageLog = async () =>
  ((await server.control('GET', 'storage/log')) as { requests: StorageEntry[] }).requests;

const storedBytes = async (attachmentId: string) => {
  const object = (await server.control('GET', `storage/objects/att-${attachmentId}`)) as {
    base64: string;
  };
  return [...Buffer.from(object.base64, 'base64')];
};

interface StoredMessage {
  kind: string;
  body: string | null;
  attachments: { id: string; fileName: string; mime: string; size: number; kind: string }[];
}

async function chatMessages(chatId: string): Promise<StoredMessage[]> {
  return ((await server.control('GET', `chats/${chatId}`)) as { messages: StoredMessage[] })
    .messages;
}

/** Uploads `bytes` as a file of `name` and `type` and sends it; the file record. */
function uploadAndSend(
  page: Page,
  chatId: string,
  file: { bytes: number[]; name: string; type: string },
  encrypted: boolean,
) {
  return page.evaluate(
    async ({ chatId, file, encrypted }) => {
      const kelo = window.keloMedia!;
      const blob = new File([new Uint8Array(file.bytes)], file.name, { type: file.type });
      const uploaded = await kelo.media.uploadAttachment(blob, encrypted);
      await kelo.services.outbox.enqueue(chatId, '', { files: [uploaded] });
      return uploaded;
    },
    { chatId, file, encrypted },
  );
}

describe('attachments', () => {
  it.each([
    ['the browser', false],
    ['the desktop', true],
  ])(
    'a 3-byte typeless file from %s: the exact presign, the exact PUT, completed, sent',
    async (_, desktop) => {
      const chatId = await server.createChat([anna.userId, boris.userId]);
      const sender = await open(anna, desktop);
      const uploaded = await uploadAndSend(
        sender.page,
        chatId,
        { bytes: [7, 0, 255], name: '', type: '' },
        false,
      );
      expect(presignsOf(sender)).toEqual([
        {
          fileName: 'file',
          mime: 'application/octet-stream',
          size: 3,
          encrypted: false,
          kind: 'file',
        },
      ]);
      expect(await storageLog()).toEqual([
        expect.objectContaining({
          method: 'PUT',
          key: `att-${uploaded.attachmentId}`,
          status: 204,
          size: 3,
          contentType: 'application/octet-stream',
        }),
      ]);
      expect(await storedBytes(uploaded.attachmentId)).toEqual([7, 0, 255]);
      if (desktop) {
        const [put] = sender.host!.called('net_upload');
        expect(put?.headers['x-kelo-content-type']).toBe('application/octet-stream');
      }
      await expect
        .poll(() => chatMessages(chatId), { timeout: scaledMs(15_000) })
        .toEqual([
          expect.objectContaining({
            kind: 'media',
            body: null,
            attachments: [
              expect.objectContaining({
                id: uploaded.attachmentId,
                fileName: 'file',
                mime: 'application/octet-stream',
                size: 3,
                kind: 'file',
              }),
            ],
          }),
        ]);
    },
  );

  it('a 1,000-byte image in an encrypted chat: sealed to 1,016 bytes, opened by the peer with one download', async () => {
    const created = (await server.control('POST', 'chats', {
      memberIds: [anna.userId, boris.userId],
      isE2ee: true,
    })) as { chat: { id: string } };
    const chatId = created.chat.id;
    const sender = await open(anna);
    const peer = await open(boris, true);
    // A real 30 × 20 PNG, padded to 1,000 bytes (what follows its end is ignored by decoders).
    const image = await sender.page.evaluate(async () => {
      const canvas = document.createElement('canvas');
      canvas.width = 30;
      canvas.height = 20;
      canvas.getContext('2d')!.fillRect(0, 0, 10, 10);
      const png = await new Promise<Blob>((done) =>
        canvas.toBlob((blob) => done(blob!), 'image/png'),
      );
      const bytes = new Uint8Array(1000);
      bytes.set(new Uint8Array(await png.arrayBuffer()));
      for (let i = png.size; i < 1000; i += 1) bytes[i] = i % 251;
      return [...bytes];
    });
    const uploaded = await uploadAndSend(
      sender.page,
      chatId,
      { bytes: image, name: 'снимок.png', type: 'image/png' },
      true,
    );
    // The server learns the kind and the sealed length only; the real name travels sealed.
    expect(presignsOf(sender)).toEqual([
      {
        fileName: 'file',
        mime: 'application/octet-stream',
        size: 1016,
        encrypted: true,
        kind: 'image',
      },
    ]);
    expect(uploaded).toMatchObject({ size: 1000, width: 30, height: 20 });
    const stored = await storedBytes(uploaded.attachmentId);
    expect(stored).toHaveLength(1016);
    expect(stored.slice(0, 1000)).not.toEqual(image);
    await expect.poll(() => chatMessages(chatId), { timeout: scaledMs(15_000) }).toHaveLength(1);
    expect((await chatMessages(chatId))[0]).toMatchObject({
      kind: 'encrypted',
      body: null,
      attachments: [{ fileName: 'file', mime: 'application/octet-stream', kind: 'image' }],
    });

    await server.control('DELETE', 'storage/log');
    const opened = await peer.page.evaluate(async (chatId) => {
      const { services, media } = window.keloMedia!;
      const history = await services.api.chats.history(chatId, { limit: 10 });
      const [message] = await services.e2ee.openAll(history.items);
      const attachment = message!.attachments[0]!;
      const secret = services.e2ee.fileSecret(message!.id, attachment.id);
      const [first, second] = await Promise.all([
        media.attachmentUrl(attachment, secret),
        media.attachmentUrl(attachment, secret),
      ]);
      const third = await media.attachmentUrl(attachment, secret);
      const blob = await (await fetch(first)).blob();
      return {
        same: first === second && second === third,
        type: blob.type,
        bytes: [...new Uint8Array(await blob.arrayBuffer())],
        shown: { name: secret?.name, width: secret?.width, height: secret?.height },
      };
    }, chatId);
    expect(opened).toEqual({
      same: true,
      type: 'image/png',
      bytes: image,
      shown: { name: 'снимок.png', width: 30, height: 20 },
    });
    expect((await storageLog()).map((entry) => [entry.method, entry.status])).toEqual([
      ['GET', 200],
    ]);
    // On the desktop the bytes came through the host.
    expect(peer.host!.called('net_download')).toHaveLength(1);
  });
});

describe('the media history', { timeout: SLOW_CASE_MS }, () => {
  // 35 uploads and 35 downloads: a loaded machine needs more than the default time.
  it('shows 35 pictures as 30 and 5 more, one object download each', async () => {
    const chatId = await server.createChat([anna.userId, boris.userId]);
    const sender = await open(anna);
    await sender.page.evaluate(async (chatId) => {
      const { media, services } = window.keloMedia!;
      const canvas = document.createElement('canvas');
      canvas.width = 48;
      canvas.height = 48;
      const context = canvas.getContext('2d')!;
      const files = await Promise.all(
        Array.from({ length: 35 }, async (_, i) => {
          context.fillStyle = `hsl(${i * 10} 70% 55%)`;
          context.fillRect(0, 0, 48, 48);
          const png = await new Promise<Blob>((done) =>
            canvas.toBlob((blob) => done(blob!), 'image/png'),
          );
          return media.uploadAttachment(new File([png], `p${i}.png`, { type: 'image/png' }), false);
        }),
      );
      // Straight to the server, in order: the outbox would only take longer.
      for (const file of files) {
        await services.api.chats.send(chatId, {
          clientMsgId: crypto.randomUUID(),
          attachmentIds: [file.attachmentId],
        });
      }
    }, chatId);
    await expect.poll(() => chatMessages(chatId), { timeout: scaledMs(30_000) }).toHaveLength(35);
    await server.control('DELETE', 'storage/log');

    const peer = await open(boris, true);
    await peer.page.evaluate((chatId) => window.keloMedia!.showHistory(chatId), chatId);
    const thumbnails = peer.page.getByRole('button', { name: 'Открыть фото' });
    await expect.poll(() => thumbnails.count(), { timeout: scaledMs(15_000) }).toBe(30);
    await peer.page.getByRole('button', { name: 'Показать ещё' }).click();
    await expect.poll(() => thumbnails.count(), { timeout: scaledMs(15_000) }).toBe(35);
    expect(await peer.page.getByRole('button', { name: 'Показать ещё' }).count()).toBe(0);
    await expect
      .poll(() => peer.page.locator('[data-media-grid] img').count(), { timeout: scaledMs(15_000) })
      .toBe(35);
    const gets = (await storageLog()).filter((entry) => entry.method === 'GET');
    expect(gets).toHaveLength(35);
    expect(new Set(gets.map((entry) => entry.key)).size).toBe(35);
    const thumbnail = await thumbnails.first().boundingBox();
    await thumbnails.first().click();
    const viewed = peer.page.getByRole('dialog', { name: 'Фото' }).locator('img');
    await viewed.waitFor();
    // The 48-pixel picture is shown no smaller than its thumbnail was.
    await expect
      .poll(() => viewed.boundingBox().then((shown) => Math.round(shown?.width ?? 0)))
      .toBe(Math.round(thumbnail!.width));
    await peer.page.keyboard.press('Escape');
    await peer.page.getByRole('radio', { name: 'Файлы' }).click();
    await peer.page.getByText('Документов пока нет').waitFor();
    await peer.page.getByRole('radio', { name: 'Медиа' }).click();
    await expect.poll(() => thumbnails.count()).toBe(35);
    await stillScreenshot(peer.page, resolve(SCREENSHOTS, 'media-history.png'));
  });
});

describe('notes and the avatar', () => {
  it('records a 2 s voice note from the fake microphone and uploads it as a voice note', async () => {
    const chatId = await server.createChat([anna.userId, boris.userId]);
    const sender = await open(anna);
    const note = await sender.page.evaluate(async (chatId) => {
      const { recorder, media, services } = window.keloMedia!;
      const levels: number[] = [];
      const began = performance.now();
      const recording = await recorder.NoteRecorder.start('voice', (level) => levels.push(level));
      // Two seconds by the recorder's own clock, and as many level readings as a note needs
      // however late a loaded machine runs the meter, with the fake microphone's beep among them.
      while (recording.elapsedMs() < 2000 || levels.length <= 20 || new Set(levels).size < 2) {
        await new Promise((next) => setTimeout(next, 50));
      }
      const recorded = await recording.stop();
      // However late a loaded machine ran the timer, the note lasts no longer than this.
      const heldMs = performance.now() - began;
      const uploaded = await media.uploadAttachment(recorded.file, false, {
        note: { kind: recorded.kind, durationMs: recorded.durationMs, waveform: recorded.waveform },
      });
      await services.outbox.enqueue(chatId, '', { files: [uploaded] });
      const tracks = recording.stream.getTracks().map((track) => track.readyState);
      return {
        name: recorded.file.name,
        type: recorded.file.type,
        size: recorded.file.size,
        durationMs: recorded.durationMs,
        waveform: recorded.waveform,
        levels: levels.length,
        heldMs,
        tracks,
        uploaded,
      };
    }, chatId);
    expect(note.name).toMatch(/^voice-\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d-\d{3}Z\.webm$/);
    expect(note.type).toBe('audio/webm');
    expect(note.size).toBeGreaterThan(1000);
    expect(note.durationMs).toBeGreaterThanOrEqual(1800);
    expect(note.durationMs).toBeLessThanOrEqual(note.heldMs);
    expect(note.waveform).toHaveLength(88);
    // The fake microphone beeps: the waveform is not flat.
    expect(new Set(atob(note.waveform)).size).toBeGreaterThan(1);
    expect(note.levels).toBeGreaterThan(20);
    expect(note.tracks).toEqual(['ended']);
    expect(presignsOf(sender)).toEqual([
      {
        fileName: note.name,
        mime: 'audio/webm',
        size: note.size,
        encrypted: false,
        kind: 'voice',
        durationMs: note.durationMs,
        waveform: note.waveform,
      },
    ]);
    expect(note.uploaded).toMatchObject({ kind: 'voice', durationMs: note.durationMs });
    await expect
      .poll(async () => (await chatMessages(chatId))[0]?.attachments[0], {
        timeout: scaledMs(15_000),
      })
      .toMatchObject({ kind: 'voice', mime: 'audio/webm', size: note.size });
  });

  it('the avatar picker sends a 2,000 × 1,000 PNG as its centred square in a 512 × 512 JPEG', async () => {
    const { page } = await open(anna);
    // Green in the centred square, red in the two side strips that the crop leaves out.
    const png = await page.evaluate(() => {
      const canvas = document.createElement('canvas');
      canvas.width = 2000;
      canvas.height = 1000;
      const context = canvas.getContext('2d')!;
      context.fillStyle = '#ff0000';
      context.fillRect(0, 0, 2000, 1000);
      context.fillStyle = '#00ff00';
      context.fillRect(500, 0, 1000, 1000);
      return canvas.toDataURL('image/png').split(',')[1]!;
    });
    await page
      .locator('input[type=file]')
      .setInputFiles({ name: 'me.png', mimeType: 'image/png', buffer: Buffer.from(png, 'base64') });
    await page.waitForFunction(() => window.keloMedia!.useSession.getState().me?.avatarUrl);
    const [put] = (await storageLog()).filter((entry) => entry.method === 'PUT');
    expect(put).toMatchObject({ status: 204, contentType: 'image/jpeg' });
    const shown = await page.evaluate(async () => {
      const url = window.keloMedia!.useSession.getState().me!.avatarUrl!;
      const bytes = await (await fetch(url)).arrayBuffer();
      const bitmap = await createImageBitmap(new Blob([bytes]));
      const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
      const context = canvas.getContext('2d')!;
      context.drawImage(bitmap, 0, 0);
      const edges = [
        [2, 256],
        [509, 256],
        [256, 256],
      ].map(([x, y]) => [...context.getImageData(x!, y!, 1, 1).data.slice(0, 3)]);
      return { width: bitmap.width, height: bitmap.height, size: bytes.byteLength, edges };
    });
    expect(shown).toMatchObject({ width: 512, height: 512, size: put!.size });
    for (const [red, green, blue] of shown.edges) {
      expect(green).toBeGreaterThan(200);
      expect(red).toBeLessThan(60);
      expect(blue).toBeLessThan(60);
    }
    // The picker shows the new picture.
    await expect.poll(() => page.locator('img').count()).toBe(1);
    await page.locator('img').evaluate((img: HTMLImageElement) => img.decode());
    await stillScreenshot(page, resolve(SCREENSHOTS, 'avatar-picker-uploaded.png'));
  });
});

describe('tones', () => {
  let page: Page;
  beforeEach(async () => {
    const context = await browser.newContext();
    contexts.push(context);
    await loopbackOnly(context);
    page = await context.newPage();
    await openTestPage(page, served.url, 'keloMedia');
  });

  it('renders the ringtone where its pattern puts it, with silence between the beeps', async () => {
    const rendered = await page.evaluate(async () => {
      const rate = 48_000;
      const context = new OfflineAudioContext(1, rate * 2.4, rate);
      window.keloMedia!.playToneOn(context, 'ringtone');
      const samples = (await context.startRendering()).getChannelData(0);
      /** The loudness and the crossings per second of the samples from `from` to `to` seconds. */
      const measure = (from: number, to: number) => {
        const part = samples.subarray(Math.round(from * rate), Math.round(to * rate));
        let sum = 0;
        let crossings = 0;
        for (let i = 0; i < part.length; i += 1) {
          sum += part[i]! * part[i]!;
          if (i > 0 && part[i - 1]! < 0 !== part[i]! < 0) crossings += 1;
        }
        return { rms: Math.sqrt(sum / part.length), hz: crossings / 2 / (to - from) };
      };
      return {
        beeps: [measure(0.08, 0.23), measure(0.34, 0.49), measure(0.68, 0.83), measure(0.94, 1.19)],
        gaps: [
          measure(0, 0.049),
          measure(0.275, 0.305),
          measure(0.535, 0.645),
          measure(1.235, 2.4),
        ],
      };
    });
    const expectedHz = [880, 1174.66, 880, 1174.66];
    rendered.beeps.forEach((beep, i) => {
      // A sine of peak 0.16 has an rms of 0.113.
      expect(beep.rms).toBeGreaterThan(0.1);
      expect(Math.abs(beep.hz - expectedHz[i]!)).toBeLessThan(15);
    });
    for (const gap of rendered.gaps) expect(gap.rms).toBeLessThan(0.001);
  });
});

describe('in the conversation', () => {
  const suite = useShellSuite({ media: true });

  async function openChat(
    who: Account,
    chatId: string,
    looks: { theme?: string; compact?: boolean } = {},
  ) {
    const app = await suite.open({
      refreshToken: who.refreshToken,
      viewport: looks.compact ? COMPACT : WIDE,
      ...(looks.theme ? { settings: { theme: looks.theme } } : {}),
    });
    await view(app.page, 'shell');
    await waitForOnline(app.page);
    await ui(app.page, 'openChat', chatId);
    await app.page.locator('section[data-conversation]').waitFor();
    return app;
  }

  const rows = (page: Page) =>
    page.getByRole('log', { name: 'Сообщения' }).locator('[data-message-row]');
  const toastsOf = (page: Page) =>
    page.evaluate(() => window.keloApp!.useToasts.getState().toasts.map((t) => t.message));

  /**
   * Reads every toast the page shows from now on, in order: one a loaded machine showed and
   * took away between two looks is still there.
   */
  async function recordToasts(page: Page) {
    await page.evaluate(() => {
      const slots = window as unknown as { shownToasts?: string[] };
      const shown: string[] = (slots.shownToasts = []);
      const store = window.keloApp!.useToasts;
      const seen = new Set(store.getState().toasts.map((t) => t.id));
      store.subscribe(({ toasts }) => {
        for (const t of toasts) {
          if (seen.has(t.id)) continue;
          seen.add(t.id);
          shown.push(t.message);
        }
      });
    });
    return () =>
      page.evaluate(() => (window as unknown as { shownToasts: string[] }).shownToasts.slice());
  }

  /** Presses the record button; the bar's send button, once recording has begun. */
  async function startVoiceNote(page: Page) {
    await page
      .getByRole('button', { name: 'Записать голосовое (нажмите ещё раз, чтобы отправить)' })
      .click();
    const send = page.getByRole('button', { name: 'Отправить запись' });
    await expect
      .poll(() => send.isEnabled(), { timeout: scaledMs(10_000), interval: 20 })
      .toBe(true);
    return send;
  }

  /** Holds the page's performance clock (what the recorder times notes by) where it stands. */
  async function stopPageClock(page: Page) {
    await page.evaluate(() => {
      const held = performance.now();
      const slots = window as unknown as { heldClock?: () => number };
      slots.heldClock = performance.now.bind(performance);
      performance.now = () => held;
    });
    return () =>
      page.evaluate(() => {
        const slots = window as unknown as { heldClock?: () => number };
        if (slots.heldClock) performance.now = slots.heldClock;
      });
  }

  async function members() {
    const me = await account('anna_media', 'Анна');
    const peer = await account('boris_media', 'Борис');
    const chatId = await chat({ type: 'group', title: 'Медиа', memberIds: [me.id, peer.id] });
    return { me, peer, chatId };
  }

  it(
    'sends a file and a picture from the tray; the peer sees the picture and saves the exact bytes',
    async () => {
      const { me, peer, chatId } = await members();
      const sender = await openChat(me, chatId);
      const text = Buffer.from('строка отчёта\n', 'utf8');
      const png = await sender.page.evaluate(async () => {
        const canvas = document.createElement('canvas');
        canvas.width = 64;
        canvas.height = 32;
        const context = canvas.getContext('2d')!;
        context.fillStyle = '#3e6bf2';
        context.fillRect(0, 0, 64, 32);
        const blob = await new Promise<Blob>((done) => canvas.toBlob((b) => done(b!), 'image/png'));
        return [...new Uint8Array(await blob.arrayBuffer())];
      });
      await sender.page.locator('[data-file-chooser]').setInputFiles([
        { name: 'отчёт.txt', mimeType: 'text/plain', buffer: text },
        { name: 'полоса.png', mimeType: 'image/png', buffer: Buffer.from(png) },
      ]);
      const tray = sender.page.getByRole('list', { name: 'Вложения' });
      await expect
        .poll(() => tray.locator('[data-tile-state="done"]').count(), { timeout: scaledMs(15_000) })
        .toBe(2);
      await sender.page.getByRole('button', { name: 'Отправить' }).click();
      const sent = rows(sender.page).filter({ has: sender.page.locator('[data-attachments]') });
      await sent.locator('[data-file-card]').filter({ hasText: 'отчёт.txt' }).waitFor();
      await sent
        .getByRole('button', { name: 'Открыть изображение полоса.png' })
        .locator('img')
        .waitFor();
      await screenshot(sender.page, 'media-sent-file-and-picture');

      const receiver = await openChat(peer, chatId, { theme: 'dark', compact: true });
      const received = rows(receiver.page).filter({
        has: receiver.page.locator('[data-attachments]'),
      });
      const tile = received.getByRole('button', { name: 'Открыть изображение полоса.png' });
      await tile.locator('img').waitFor();
      await screenshot(receiver.page, 'media-received-compact-dark');
      // A lone 2 : 1 picture keeps its ratio.
      const box = await tile.boundingBox();
      expect(Math.round(box!.width / box!.height)).toBe(2);
      const [download] = await Promise.all([
        receiver.page.waitForEvent('download'),
        received.locator('[data-file-card]').click(),
      ]);
      expect(download.suggestedFilename()).toBe('отчёт.txt');
      const saved = await download.createReadStream();
      const chunks: Buffer[] = [];
      for await (const chunk of saved) chunks.push(chunk as Buffer);
      expect(Buffer.concat(chunks).equals(text)).toBe(true);
      const preview = await tile.boundingBox();
      await tile.click();
      const viewed = receiver.page.getByRole('dialog', { name: 'Изображение' }).locator('img');
      await viewed.waitFor();
      // The 64-pixel picture is shown no smaller than its preview was.
      await expect
        .poll(() => viewed.boundingBox().then((shown) => Math.round(shown?.width ?? 0)))
        .toBe(Math.round(preview!.width));
      await screenshot(receiver.page, 'media-picture-viewer-compact-dark');
    },
    SLOW_CASE_MS,
  );

  it(
    'records a voice note from the composer and plays it with another speed and a seek; a short one is refused; the note mode outlives a reload',
    async () => {
      const { me, chatId } = await members();
      const { page } = await openChat(me, chatId);
      // Before the recording begins: the note can last no longer than the time from here.
      const began = Date.now();
      const send = await startVoiceNote(page);
      await screenshot(page, 'media-recording-voice');
      // Two seconds recorded by the page's own clock, however slowly this machine got there.
      await expect
        .poll(() => page.locator('[data-recorder-clock]').textContent(), {
          timeout: scaledMs(30_000),
        })
        .toMatch(/^0:0[2-9]$/);
      await send.click();
      const held = Date.now() - began;
      const note = rows(page).locator('[data-voice-note]');
      await note.waitFor({ timeout: scaledMs(15_000) });
      const { messages } = (await server.control('GET', `chats/${chatId}`)) as {
        messages: { attachments: { kind: string; durationMs: number; waveform: string }[] }[];
      };
      const voice = messages[0]!.attachments[0]!;
      expect(voice.kind).toBe('voice');
      // The recorded media may start after the page's clock on a loaded machine: the length is
      // only bound below by the shortest note the composer sends.
      expect(voice.durationMs).toBeGreaterThanOrEqual(600);
      // What was recorded, however late a loaded machine clicked (1 ms for the rounding).
      expect(voice.durationMs).toBeLessThanOrEqual(held + 1);
      expect(voice.waveform).toHaveLength(88);
      expect(await note.getByRole('slider', { name: 'Позиция' }).locator('span').count()).toBe(64);
      const seconds = Math.round(voice.durationMs / 1000);
      expect(await note.locator('[data-voice-time]').textContent()).toBe(
        `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')}`,
      );

      await note.getByRole('button', { name: 'Скорость воспроизведения' }).click();
      await note.getByRole('button', { name: 'Слушать' }).click();
      await note.getByRole('button', { name: 'Пауза' }).waitFor();
      const audio = note.locator('audio');
      expect(await audio.evaluate((element: HTMLAudioElement) => element.playbackRate)).toBe(1.5);
      await audio.evaluate((element: HTMLAudioElement) => element.pause());
      const bars = note.getByRole('slider', { name: 'Позиция' });
      const barsBox = (await bars.boundingBox())!;
      await bars.click({ position: { x: barsBox.width * 0.75, y: barsBox.height / 2 } });
      // Three quarters into the note, however long the loaded machine let it get: a share of its
      // length (the element's, or the recorded one while the element does not know it yet).
      await expect
        .poll(() =>
          audio.evaluate((element: HTMLAudioElement, recordedMs) => {
            const length =
              Number.isFinite(element.duration) && element.duration > 0
                ? element.duration
                : recordedMs / 1000;
            return element.currentTime / length;
          }, voice.durationMs),
        )
        .toBeGreaterThan(0.6);
      await expect
        .poll(async () => Number(await bars.getAttribute('aria-valuenow')))
        .toBeGreaterThanOrEqual(60);
      await screenshot(page, 'media-voice-note-seeked');
      expect(await toastsOf(page)).toEqual([]);

      // A note stopped at once is not sent. The page's clock stands still from the start to the
      // stop, so the note lasts no time at all, however late a loaded machine clicks.
      const uploads = async () =>
        (
          (await server.control('GET', 'storage/log')) as { requests: { method: string }[] }
        ).requests.filter((entry) => entry.method === 'PUT').length;
      const sentBefore = await uploads();
      const shownToasts = await recordToasts(page);
      const restoreClock = await stopPageClock(page);
      await (await startVoiceNote(page)).click();
      await expect
        .poll(shownToasts, { timeout: scaledMs(15_000) })
        .toEqual(['Слишком короткая запись']);
      await restoreClock();
      expect(await uploads()).toBe(sentBefore);

      await page.getByRole('button', { name: 'Переключить на видеосообщение' }).click();
      await page.reload();
      await view(page, 'shell');
      await ui(page, 'openChat', chatId);
      await page.getByRole('button', { name: 'Записать видеосообщение' }).click();
      await page.getByText('Запись видеосообщения').waitFor({ timeout: scaledMs(10_000) });
      await screenshot(page, 'media-recording-video-note');
      await page.getByRole('button', { name: 'Отменить запись' }).click();
      await page.getByRole('button', { name: 'Переключить на голосовое' }).waitFor();
    },
    SLOW_CASE_MS,
  );
});
