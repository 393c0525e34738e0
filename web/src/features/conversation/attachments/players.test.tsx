// @vitest-environment happy-dom
import type { Attachment } from '@kelo/shared';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { OutboxFile } from '../../../lib/outbox';
import type { Services } from '../../../lib/services';
import { useSettings, useToasts } from '../../../stores';
import { attachment } from '../../../testing/chatFixtures';
import { deferred, type Deferred } from '../../../testing/fakeTransport';
import { TooltipProvider } from '../../../ui';
import { MessageAttachments } from './MessageAttachments';

/** Each object-URL load waits until the test settles it. */
const loads: { id: string; done: Deferred<string> }[] = [];
const saved: [string, string][] = [];
vi.mock('../../../lib/media', () => ({
  attachmentUrl: (item: Attachment) => {
    const done = deferred<string>();
    loads.push({ id: item.id, done });
    return done.promise;
  },
  readyAttachmentUrl: () => undefined,
  saveBlob: (url: string, name: string) => saved.push([url, name]),
}));

const MESSAGE_ID = '0191f3a2-7c1e-7a10-8b2c-00000000e5e1';
const secrets = new Map<string, OutboxFile>();
vi.mock('../../../lib/services', () => ({
  services: () =>
    ({
      e2ee: {
        fileSecret: (messageId: string, id: string) =>
          messageId === MESSAGE_ID ? secrets.get(id) : undefined,
      },
    }) as unknown as Services,
}));

const settle = () =>
  act(async () => {
    for (let turn = 0; turn < 3; turn += 1) await new Promise((resolve) => setTimeout(resolve, 0));
  });

const show = (attachments: Attachment[], mine = false) =>
  render(
    <TooltipProvider>
      <MessageAttachments messageId={MESSAGE_ID} attachments={attachments} mine={mine} />
    </TooltipProvider>,
  );

/** Settles the pending loads of `id` with an object URL of it (or a failure). */
async function answer(id: string, failure = false) {
  for (const load of loads.filter((entry) => entry.id === id)) {
    if (failure) load.done.reject(new Error('download failed'));
    else load.done.resolve(`blob:http://page/${id}`);
  }
  await settle();
}

const loadsOf = (id: string) => loads.filter((load) => load.id === id).length;
const audios = () => [...document.querySelectorAll('audio')];
const toasts = () => useToasts.getState().toasts.map(({ message, tone }) => [message, tone]);

const voice = (n: number, fields: Partial<Attachment> = {}) =>
  attachment(n, { kind: 'voice', mime: 'audio/webm', fileName: `voice-${n}.webm`, ...fields });

beforeEach(() => {
  loads.length = 0;
  saved.length = 0;
  secrets.clear();
  useSettings.setState({ autoDownload: true });
});

afterEach(() => {
  cleanup();
  useToasts.setState({ toasts: [] });
  vi.restoreAllMocks();
});

describe('a voice note', () => {
  it.each([
    [true, 1],
    [false, 0],
  ])('with auto-download %s loads %d times on showing, and a tap plays it', async (auto, early) => {
    useSettings.setState({ autoDownload: auto });
    const note = voice(1, { durationMs: 8000 });
    show([note]);
    await settle();
    expect(loadsOf(note.id)).toBe(early);
    await answer(note.id);
    fireEvent.click(screen.getByRole('button', { name: 'Слушать' }));
    await settle();
    if (!auto) {
      expect(screen.getByRole('status', { name: 'Загрузка' })).toBeTruthy();
      await answer(note.id);
    }
    expect(loadsOf(note.id)).toBe(1);
    const [element] = audios();
    expect(element?.src).toBe(`blob:http://page/${note.id}`);
    expect(element?.paused).toBe(false);
    fireEvent.click(screen.getByRole('button', { name: 'Пауза' }));
    await settle();
    expect(element?.paused).toBe(true);
    screen.getByRole('button', { name: 'Слушать' });
  });

  it('starting a second note pauses the first', async () => {
    show([voice(1), voice(2)]);
    await answer(voice(1).id);
    await answer(voice(2).id);
    const [first, second] = screen.getAllByRole('button', { name: 'Слушать' });
    fireEvent.click(first!);
    await settle();
    fireEvent.click(second!);
    await settle();
    expect(audios().map((element) => element.paused)).toEqual([true, false]);
  });

  it('steps its speed 1× → 1.5× → 2× → 1× and applies it at once and on play', async () => {
    const note = voice(1);
    show([note]);
    await answer(note.id);
    const speed = screen.getByRole('button', { name: 'Скорость воспроизведения' });
    const [element] = audios();
    const seen: [string | null, number | undefined][] = [];
    for (let press = 0; press < 3; press += 1) {
      fireEvent.click(speed);
      seen.push([speed.textContent, element?.playbackRate]);
    }
    expect(seen).toEqual([
      ['1.5×', 1.5],
      ['2×', 2],
      ['1×', 1],
    ]);
    fireEvent.click(speed);
    element!.playbackRate = 1;
    fireEvent.click(screen.getByRole('button', { name: 'Слушать' }));
    await settle();
    expect(element?.playbackRate).toBe(1.5);
  });

  it.each([
    ['its own duration', 10, 2.5],
    ['the recorded length without one', Number.NaN, 2],
  ])('seeks by %s, and not before it is loaded', async (_, duration, seconds) => {
    useSettings.setState({ autoDownload: false });
    const note = voice(1, { durationMs: 8000 });
    show([note]);
    await settle();
    const bars = screen.getByRole('slider', { name: 'Позиция' });
    vi.spyOn(bars, 'getBoundingClientRect').mockReturnValue({
      left: 100,
      width: 200,
    } as DOMRect);
    const [element] = audios();
    Object.defineProperty(element, 'duration', { value: duration });
    fireEvent.click(bars, { clientX: 150 });
    expect(element?.currentTime).toBe(0);
    expect(screen.getByText('0:08')).toBeTruthy();

    fireEvent.click(screen.getByRole('button', { name: 'Слушать' }));
    await answer(note.id);
    fireEvent.click(bars, { clientX: 150 });
    expect(element?.currentTime).toBe(seconds);
    expect(bars.getAttribute('aria-valuenow')).toBe(String(Math.round((seconds / 8) * 100)));
    expect(document.querySelector('[data-voice-time]')?.textContent).toBe(
      seconds === 2 ? '0:02' : '0:03',
    );
    // The end brings the position, and the label, back.
    fireEvent(element!, new Event('ended'));
    await settle();
    expect(document.querySelector('[data-voice-time]')?.textContent).toBe('0:08');
  });

  it.each([
    ['no waveform', null, 48, ['39%']],
    // 0x00 and 0xFF: the floor of 0.08 (25 %) and the full height.
    ['a packed one', btoa('\u0000\u00ff'.repeat(32)), 64, ['25%', '100%']],
  ])('with %s shows %d bars', (_, waveform, count, heights) => {
    show([voice(1, { waveform })]);
    const bars = [...screen.getByRole('slider', { name: 'Позиция' }).children] as HTMLElement[];
    expect(bars).toHaveLength(count);
    expect([...new Set(bars.map((bar) => bar.style.height))]).toEqual(heights);
  });

  it('offers "скачать" when playing fails and saves the loaded file', async () => {
    const note = voice(1);
    show([note]);
    await answer(note.id);
    vi.spyOn(HTMLMediaElement.prototype, 'play').mockRejectedValue(new Error('not supported'));
    expect(screen.queryByRole('button', { name: 'скачать' })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Слушать' }));
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'скачать' }));
    expect(saved).toEqual([[`blob:http://page/${note.id}`, 'voice-1.webm']]);
  });
});

describe('a video note', () => {
  const note = attachment(7, { kind: 'video_note', mime: 'video/webm', durationMs: 12_000 });

  it('asks nothing with auto-download off; a tap loads it and plays it from the start with sound, its end loops it silently', async () => {
    useSettings.setState({ autoDownload: false });
    show([note]);
    await settle();
    expect(loadsOf(note.id)).toBe(0);
    expect(screen.getByText('0:12')).toBeTruthy();
    const frame = screen.getByRole('button', { name: 'Видеосообщение' });
    fireEvent.click(frame);
    await answer(note.id);
    const element = document.querySelector('video')!;
    expect([element.src, element.muted, element.loop, element.paused]).toEqual([
      `blob:http://page/${note.id}`,
      false,
      false,
      false,
    ]);
    expect(screen.queryByLabelText('без звука')).toBeNull();
    fireEvent.click(frame);
    await settle();
    expect(element.paused).toBe(true);
    fireEvent.click(frame);
    await settle();
    expect(element.paused).toBe(false);

    element.currentTime = 9;
    fireEvent(element, new Event('ended'));
    await settle();
    expect([element.muted, element.loop, element.currentTime, element.paused]).toEqual([
      true,
      true,
      0,
      false,
    ]);
    expect(screen.getByLabelText('без звука')).toBeTruthy();
  });

  it('loops silently once loaded with auto-download on', async () => {
    show([note]);
    await answer(note.id);
    const element = document.querySelector('video')!;
    expect([element.muted, element.loop, element.paused]).toEqual([true, true, false]);
  });

  it('says the format is not supported when the element fails, and saves the file', async () => {
    show([note]);
    await answer(note.id);
    fireEvent(document.querySelector('video')!, new Event('error'));
    await settle();
    expect(screen.getByText('Формат не поддерживается на этом устройстве')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'скачать' }));
    expect(saved).toEqual([[`blob:http://page/${note.id}`, note.fileName]]);
  });
});

describe('a video', () => {
  it('loads only on a tap; a failed load leaves the button and the next tap tries again', async () => {
    const video = attachment(3, { kind: 'video', mime: 'video/mp4', fileName: 'клип.mp4' });
    show([video]);
    await settle();
    expect(loadsOf(video.id)).toBe(0);
    fireEvent.click(screen.getByRole('button', { name: 'Видео клип.mp4' }));
    await answer(video.id, true);
    fireEvent.click(screen.getByRole('button', { name: 'Видео клип.mp4' }));
    await answer(video.id);
    expect(loadsOf(video.id)).toBe(2);
    const element = document.querySelector('video');
    expect([element?.src, element?.controls, element?.autoplay]).toEqual([
      `blob:http://page/${video.id}`,
      true,
      true,
    ]);
  });
});

describe('pictures and files', () => {
  const picture = (n: number, fields: Partial<Attachment> = {}) =>
    attachment(n, { kind: 'image', mime: 'image/png', fileName: `p${n}.png`, ...fields });

  it('loads every picture at once, even with auto-download off, and opens a loaded one', async () => {
    useSettings.setState({ autoDownload: false });
    show([picture(1), picture(2), picture(3)]);
    await settle();
    expect(loads.map((load) => load.id)).toEqual([picture(1).id, picture(2).id, picture(3).id]);
    await answer(picture(1).id);
    await answer(picture(2).id, true);
    const tile = (n: number) =>
      screen.getByRole('button', { name: `Открыть изображение p${n}.png` });
    expect(tile(1).querySelector('img')?.getAttribute('src')).toBe(
      `blob:http://page/${picture(1).id}`,
    );
    expect(tile(2).querySelector('[aria-label="Изображение не загрузилось"]')).toBeTruthy();
    expect(tile(3).querySelector('img')).toBeNull();
    // Several pictures are square tiles in two columns.
    expect(tile(1).style.aspectRatio).toBe('1 / 1');
    fireEvent.click(tile(3));
    expect(screen.queryByRole('dialog')).toBeNull();
    fireEvent.click(tile(1));
    const viewer = screen.getByRole('dialog', { name: 'Изображение' });
    expect(viewer.querySelector('img')?.getAttribute('src')).toBe(
      `blob:http://page/${picture(1).id}`,
    );
  });

  it('opens a picture no narrower than its preview was on screen, within the viewer', async () => {
    show([picture(1, { width: 64, height: 64 })]);
    await answer(picture(1).id);
    const tile = screen.getByRole('button', { name: 'Открыть изображение p1.png' });
    // The page lays nothing out here: the preview's width is the one the window would give it.
    Object.defineProperty(tile, 'offsetWidth', { configurable: true, value: 217 });
    fireEvent.click(tile);
    const shown = screen.getByRole('dialog', { name: 'Изображение' }).querySelector('img');
    expect(shown?.style.minWidth).toBe('min(217px, 100%)');
  });

  it('shows one picture at its own ratio, within 0.6 to 2', () => {
    show([picture(1, { width: 100, height: 500 })]);
    expect(
      screen.getByRole('button', { name: 'Открыть изображение p1.png' }).style.aspectRatio,
    ).toBe('0.6 / 1');
  });

  it('shows a sealed file this device cannot open as a card that fails to download', async () => {
    const sealed = picture(4, { encrypted: true, fileName: 'file', size: 2048 });
    show([sealed]);
    await settle();
    const card = document.querySelector<HTMLElement>('[data-file-card]')!;
    expect(card.textContent).toContain('file');
    expect(card.textContent).toContain('2.0 КБ');
    expect(card.querySelector('[aria-label="Зашифровано"]')).toBeTruthy();
    fireEvent.click(card);
    await answer(sealed.id, true);
    expect(toasts()).toEqual([['Не удалось скачать файл', 'error']]);
    expect(saved).toEqual([]);
  });

  it('saves a file card under the secret’s name', async () => {
    const sealed = attachment(5, { encrypted: true, fileName: 'file' });
    secrets.set(sealed.id, {
      attachmentId: sealed.id,
      name: 'отчёт.pdf',
      mime: 'application/pdf',
      size: 10,
      key: 'k',
      nonce: 'n',
      kind: 'file',
    });
    show([sealed]);
    fireEvent.click(document.querySelector('[data-file-card]')!);
    await settle();
    expect(screen.getByRole('status', { name: 'Загрузка' })).toBeTruthy();
    await answer(sealed.id);
    expect(saved).toEqual([[`blob:http://page/${sealed.id}`, 'отчёт.pdf']]);
    expect(toasts()).toEqual([]);
  });

  it('shows a sealed picture the server knows as a bare file under its secret’s name, type and sides, and opens it', async () => {
    // What a sealed upload presigns: a neutral name and type, its kind, no sides.
    const sealed = attachment(6, {
      encrypted: true,
      fileName: 'file',
      mime: 'application/octet-stream',
      kind: 'image',
    });
    secrets.set(sealed.id, {
      attachmentId: sealed.id,
      name: 'снимок.png',
      mime: 'image/png',
      size: 1000,
      width: 100,
      height: 500,
      key: 'k'.repeat(43),
      nonce: 'n'.repeat(32),
      kind: 'image',
    });
    show([sealed]);
    expect(document.querySelector('[data-file-card]')).toBeNull();
    const tile = screen.getByRole('button', { name: 'Открыть изображение снимок.png' });
    expect(tile.style.aspectRatio).toBe('0.6 / 1');
    await answer(sealed.id);
    fireEvent.click(tile);
    const viewer = screen.getByRole('dialog', { name: 'Изображение' });
    expect(viewer.querySelector('img')?.getAttribute('src')).toBe(`blob:http://page/${sealed.id}`);
  });

  it('shows a file name isolated, so its direction controls stay inside the name', () => {
    const name = 'invoice\u202Efdp.exe';
    show([attachment(6, { fileName: name, size: 2048 })]);
    const card = document.querySelector<HTMLElement>('[data-file-card]')!;
    const isolated = [...card.querySelectorAll('bdi')].map((element) => element.textContent);
    expect(isolated).toEqual([name]);
    expect(card.textContent).toContain('2.0 КБ');
  });

  it('shows notes, then videos, then pictures, then files', () => {
    const { container } = show([
      attachment(1),
      picture(2),
      attachment(3, { kind: 'video', mime: 'video/mp4' }),
      voice(4),
    ]);
    const order = [...container.querySelectorAll('[data-attachments] > *')].map(
      (node) =>
        ['data-voice-note', 'data-video-player', 'data-image-grid', 'data-file-card'].find((name) =>
          node.hasAttribute(name),
        ) ?? node.tagName,
    );
    expect(order).toEqual([
      'data-voice-note',
      'data-video-player',
      'data-image-grid',
      'data-file-card',
    ]);
  });
});
