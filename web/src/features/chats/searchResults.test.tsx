// @vitest-environment happy-dom
import { cleanup, render, screen, within } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import type { ReactNode } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ApiError } from '../../lib/apiError';
import { keys } from '../../lib/cache';
import type { Services } from '../../lib/services';
import { chat, chatId, message, msgId } from '../../testing/chatFixtures';
import { ChannelSearchResults } from './ChannelSearchResults';
import { MessageSearchResults } from './MessageSearchResults';

const search = vi.fn();
const searchLocal = vi.fn();
const searchChannels = vi.fn();
const CHATS = [chat(1, { title: 'Team' }), chat(2, { title: 'Sealed', isE2ee: true })];
let queryClient: QueryClient;

vi.mock('../../lib/services', () => ({
  services: () =>
    ({
      api: {
        search,
        channels: { search: searchChannels },
        chats: { list: () => Promise.resolve({ chats: CHATS }) },
      },
      e2ee: { searchLocal, open: (m: unknown) => Promise.resolve(m) },
      queryClient,
    }) as unknown as Services,
}));

function renderWith(node: ReactNode) {
  queryClient = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  queryClient.setQueryData(keys.chats, { chats: CHATS });
  return render(<QueryClientProvider client={queryClient}>{node}</QueryClientProvider>);
}

afterEach(() => {
  cleanup();
  vi.resetAllMocks();
});

const serverHit = (n: number, body: string, chatTitle = 'Team') => ({
  message: message(n, { chatId: chatId(1), body }),
  chatTitle,
});
const localHit = (n: number, body: string, inChat = 2) => ({
  id: msgId(n),
  chatId: chatId(inChat),
  body,
  createdAt: message(n).createdAt,
});

describe('found messages', () => {
  it('shows a local hit with its lock and the chat’s title, and server text as text, marked', async () => {
    search.mockResolvedValue({ messages: [serverHit(1, '<b>plan</b> A')] });
    searchLocal.mockResolvedValue([localHit(2, 'secret plan'), localHit(3, 'plan elsewhere', 7)]);
    renderWith(<MessageSearchResults search=" plan " />);
    const section = await screen.findByRole('region', { name: 'Найденные сообщения' });
    const entries = await within(section).findAllByRole('button');
    expect(entries).toHaveLength(2);
    expect(entries[0]!.textContent).toMatch(/^Sealed.*secret plan$/);
    expect(entries[1]!.textContent).toMatch(/^Team.*<b>plan<\/b> A$/);
    expect(within(entries[0]!).getByLabelText('Сквозное шифрование')).toBeTruthy();
    expect(within(entries[1]!).queryByLabelText('Сквозное шифрование')).toBeNull();
    expect(entries[1]!.querySelector('b')).toBeNull();
    expect(entries[1]!.querySelector('mark')?.textContent).toBe('plan');
    expect(search).toHaveBeenCalledWith('plan');
  });

  it.each([
    ['the local hits', [localHit(2, 'plan B')], ['Sealed']],
    ['"Ничего не найдено"', [], []],
  ])('falls back to %s when the server search fails', async (_case, local, titles) => {
    search.mockRejectedValue(new ApiError(500, 'internal', 'down'));
    searchLocal.mockResolvedValue(local);
    renderWith(<MessageSearchResults search="plan" />);
    const section = await screen.findByRole('region', { name: 'Найденные сообщения' });
    if (titles.length === 0) {
      await within(section).findByText('Ничего не найдено');
    } else {
      for (const title of titles) await within(section).findByText(title);
    }
  });
});

describe('public channels', () => {
  it('show nothing when the search fails, and the entries when it answers', async () => {
    searchChannels.mockRejectedValueOnce(new ApiError(500, 'internal', 'down'));
    const { rerender } = renderWith(<ChannelSearchResults search="@news" />);
    await vi.waitFor(() => expect(searchChannels).toHaveBeenCalledWith('@news'));
    expect(screen.queryByRole('region', { name: 'Публичные каналы' })).toBeNull();
    searchChannels.mockResolvedValue({
      channels: [
        {
          id: chatId(5),
          type: 'channel',
          title: 'News',
          description: null,
          avatarUrl: null,
          username: 'news_room',
          isPublic: true,
          memberCount: 3,
          isMember: false,
          posts: [],
        },
      ],
    });
    rerender(
      <QueryClientProvider client={queryClient}>
        <ChannelSearchResults search="@newsr" />
      </QueryClientProvider>,
    );
    const section = await screen.findByRole('region', { name: 'Публичные каналы' });
    expect(section.textContent).toContain('@news_room · 3 подписчика');
  });
});
