// @vitest-environment happy-dom
import type { Attachment, MediaTab, Message } from '@kelo/shared';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ApiError } from '../../lib/apiError';
import type { OutboxFile } from '../../lib/outbox';
import type { Services } from '../../lib/services';
import { attachment, chatId, message } from '../../testing/chatFixtures';
import { TooltipProvider } from '../../ui';
import { RENDER_FAILED_TEXT } from '../conversation/MessageBoundary';
import { MediaHistory } from './MediaHistory';

const CHAT = chatId(1);

interface MediaQuery {
  tab: MediaTab;
  before?: string;
  limit?: number;
}

/** The server's answers, by the query's tab and cursor. */
let pages: Record<string, { items: Message[]; nextCursor: string | null } | ApiError> = {};
const asked: MediaQuery[] = [];
const media = (_chat: string, query: MediaQuery) => {
  asked.push(query);
  const answer = pages[`${query.tab}:${query.before ?? ''}`] ?? { items: [], nextCursor: null };
  return answer instanceof ApiError ? Promise.reject(answer) : Promise.resolve(answer);
};

// Opening a message makes the secrets of its sealed files known, as the encryption service does.
// Kept per message and attachment, as a forward repeats an attachment id.
const secrets = new Map<string, OutboxFile>();
const secretKey = (messageId: string, attachmentId: string) => `${messageId}/${attachmentId}`;
const openAll = vi.fn((messages: readonly Message[]) => {
  for (const [messageId, item] of messages.flatMap((m) =>
    m.attachments.map((a) => [m.id, a] as const),
  )) {
    if (item.encrypted && item.fileName !== 'unopenable') {
      secrets.set(secretKey(messageId, item.id), {
        attachmentId: item.id,
        name: 'opened.png',
        mime: item.mime,
        size: item.size,
        key: 'k',
        nonce: 'n',
        kind: item.kind,
      });
    }
  }
  return Promise.resolve([...messages]);
});
vi.mock('../../lib/services', () => ({
  services: () =>
    ({
      api: { chats: { media } },
      e2ee: {
        openAll,
        fileSecret: (messageId: string, id: string) => secrets.get(secretKey(messageId, id)),
      },
    }) as unknown as Services,
}));

const loaded: string[] = [];
vi.mock('../../lib/media', () => ({
  attachmentUrl: (item: Attachment) => {
    loaded.push(item.id);
    return Promise.resolve(`blob:http://page/${item.id}`);
  },
  readyAttachmentUrl: () => undefined,
  saveBlob: () => undefined,
}));

const settle = () =>
  act(async () => {
    for (let turn = 0; turn < 5; turn += 1) await new Promise((resolve) => setTimeout(resolve, 0));
  });

const picture = (n: number, fields: Partial<Attachment> = {}) =>
  attachment(n, { kind: 'image', mime: 'image/png', ...fields });

let queryClient: QueryClient;
beforeEach(() => {
  queryClient = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  pages = {};
  asked.length = 0;
  loaded.length = 0;
  secrets.clear();
  openAll.mockClear();
});
afterEach(() => cleanup());

async function show() {
  render(
    <QueryClientProvider client={queryClient}>
      <TooltipProvider>
        <MediaHistory chatId={CHAT} />
      </TooltipProvider>
    </QueryClientProvider>,
  );
  await settle();
}

const thumbnails = () => screen.queryAllByRole('button', { name: /^Открыть (фото|видео)$/ });
const more = () => screen.queryByRole('button', { name: 'Показать ещё' });

describe('the media history', () => {
  it('pages 30 at a time by the cursor, each page opened before it is shown', async () => {
    const first = Array.from({ length: 30 }, (_, i) =>
      message(100 - i, { attachments: [picture(100 - i)] }),
    );
    const second = Array.from({ length: 5 }, (_, i) =>
      message(70 - i, { attachments: [picture(70 - i, { encrypted: i === 0 })] }),
    );
    pages = {
      'media:': { items: first, nextCursor: 'cursor-1' },
      'media:cursor-1': { items: second, nextCursor: null },
    };
    await show();
    expect(screen.getByRole('region', { name: 'Медиа и файлы' })).toBeTruthy();
    expect(thumbnails()).toHaveLength(30);
    fireEvent.click(more()!);
    await settle();
    expect(asked).toEqual([
      { tab: 'media', limit: 30 },
      { tab: 'media', limit: 30, before: 'cursor-1' },
    ]);
    expect(openAll.mock.calls.map(([items]) => items.length)).toEqual([30, 5]);
    expect(thumbnails()).toHaveLength(35);
    expect(more()).toBeNull();
    // The sealed picture of the second page loads: its secret was known before it showed.
    expect(loaded).toContain(picture(70).id);
  });

  it('shows only pictures and videos in the media tab, each entry’s every file elsewhere', async () => {
    const mixed = [
      picture(1),
      attachment(2, { kind: 'file', fileName: 'отчёт.pdf' }),
      attachment(3, { kind: 'voice', mime: 'audio/webm' }),
      attachment(4, { kind: 'video', mime: 'video/mp4' }),
    ];
    pages = {
      'media:': { items: [message(1, { attachments: mixed })], nextCursor: null },
      'voice:': { items: [message(1, { attachments: mixed })], nextCursor: null },
    };
    await show();
    expect(thumbnails().map((button) => button.getAttribute('aria-label'))).toEqual([
      'Открыть фото',
      'Открыть видео',
    ]);
    fireEvent.click(thumbnails()[0]!);
    expect(screen.getByRole('dialog', { name: 'Фото' })).toBeTruthy();
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });

    fireEvent.click(screen.getByRole('radio', { name: 'Голосовые' }));
    await settle();
    expect(asked.at(-1)).toEqual({ tab: 'voice', limit: 30 });
    const [entry] = document.querySelectorAll('[data-media-entry]');
    expect(entry?.querySelector('[data-voice-note]')).toBeTruthy();
    expect(entry?.querySelector('[data-video-player]')).toBeTruthy();
    expect(entry?.querySelector('[data-image-grid]')).toBeTruthy();
    expect(entry?.querySelector('[data-file-card]')?.textContent).toContain('отчёт.pdf');
  });

  it('never loads a sealed thumbnail this device could not open', async () => {
    const unopenable = picture(5, { encrypted: true, fileName: 'unopenable' });
    pages = { 'media:': { items: [message(1, { attachments: [unopenable] })], nextCursor: null } };
    await show();
    expect(thumbnails()).toHaveLength(1);
    expect(loaded).toEqual([]);
  });

  it('a thumbnail that cannot render shows the line in its tile and leaves the rest', async () => {
    // Whatever makes one tile's render throw; here a record whose type is no text.
    const odd = picture(6, { encrypted: true, fileName: 'unopenable' });
    const entry = message(2, { attachments: [odd] });
    secrets.set(secretKey(entry.id, odd.id), {
      attachmentId: odd.id,
      name: 'x.png',
      mime: 5 as unknown as string,
      size: 1,
      kind: 'image',
    });
    pages = {
      'media:': { items: [message(3, { attachments: [picture(3)] }), entry], nextCursor: null },
    };
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    await show();
    logged.mockRestore();
    expect(thumbnails()).toHaveLength(1);
    const grid = document.querySelector('[data-media-grid]')!;
    expect(grid.children).toHaveLength(2);
    expect(grid.children[1]?.textContent).toBe(RENDER_FAILED_TEXT);
  });

  it('says when a page cannot be had, and tries again', async () => {
    pages = { 'media:': new ApiError(500, 'internal', 'down') };
    await show();
    expect(screen.getByRole('alert').textContent).toContain('Что-то пошло не так');
    pages = { 'media:': { items: [message(1, { attachments: [picture(1)] })], nextCursor: null } };
    fireEvent.click(screen.getByRole('button', { name: 'Повторить' }));
    await settle();
    expect(thumbnails()).toHaveLength(1);
  });

  it.each([
    ['Медиа', 'Фото и видео появятся здесь'],
    ['Файлы', 'Документов пока нет'],
    ['Голосовые', 'Голосовых сообщений пока нет'],
    ['Кружки', 'Видеосообщений пока нет'],
  ])('says when the %s tab is empty', async (label, text) => {
    await show();
    fireEvent.click(screen.getByRole('radio', { name: label }));
    await settle();
    expect(screen.getByText(text)).toBeTruthy();
  });

  it('keeps a forwarded picture once per message across pages, each tile its own', async () => {
    const shared = picture(1);
    pages = {
      'media:': {
        items: [message(3, { attachments: [shared] }), message(2, { attachments: [picture(2)] })],
        nextCursor: 'c1',
      },
      'media:c1': { items: [message(1, { attachments: [shared] })], nextCursor: null },
    };
    // React names a repeated key only in its warning; the tiles it mixes up follow from it.
    const warned = vi.spyOn(console, 'error').mockImplementation(() => {});
    await show();
    fireEvent.click(more()!);
    await settle();
    expect(warned.mock.calls.filter((call) => String(call[0]).includes('same key'))).toEqual([]);
    warned.mockRestore();
    expect(thumbnails()).toHaveLength(3);
    expect(thumbnails().map((button) => button.querySelector('img')?.getAttribute('src'))).toEqual(
      [shared.id, picture(2).id, shared.id].map((id) => `blob:http://page/${id}`),
    );
  });

  it('opens a picture no narrower than its thumbnail was on screen', async () => {
    pages = { 'media:': { items: [message(1, { attachments: [picture(1)] })], nextCursor: null } };
    await show();
    const [tile] = thumbnails();
    // The page lays nothing out here: the thumbnail's width is the one the panel would give it.
    Object.defineProperty(tile, 'offsetWidth', { configurable: true, value: 104 });
    fireEvent.click(tile!);
    const shown = screen.getByRole('dialog', { name: 'Фото' }).querySelector('img');
    expect(shown?.style.minWidth).toBe('min(104px, 100%)');
  });

  it('heads each day’s files with one day label', async () => {
    const file = (n: number) => attachment(n, { kind: 'file', fileName: `f${n}.pdf` });
    const on = (day: number, hour: number) => new Date(2026, 0, day, hour).toISOString();
    pages = {
      'file:': {
        items: [
          message(4, { attachments: [file(4)], createdAt: on(12, 18) }),
          message(3, { attachments: [file(3)], createdAt: on(12, 9) }),
          message(2, { attachments: [file(2)], createdAt: on(11, 20) }),
          message(1, { attachments: [file(1)], createdAt: on(10, 8) }),
        ],
        nextCursor: null,
      },
    };
    await show();
    fireEvent.click(screen.getByRole('radio', { name: 'Файлы' }));
    await settle();
    const entries = [...document.querySelectorAll('[data-media-entry]')];
    expect(entries.map((entry) => entry.querySelector('[data-day-label]') !== null)).toEqual([
      true,
      false,
      true,
      true,
    ]);
  });
});
