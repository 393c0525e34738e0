// @vitest-environment happy-dom
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { keys } from '../../lib/cache';
import { chat } from '../../testing/chatFixtures';
import { scrollList } from '../../testing/scrolledList';
import { TooltipProvider } from '../../ui';
import { CollapsedSidebar } from './CollapsedSidebar';

const ARCHIVED = '2026-01-01T00:00:00.000Z';
/** 300 chats, every third archived: the rail lists the other 200. One of them is pinned. */
const CHATS = Array.from({ length: 300 }, (_, i) =>
  chat(i + 1, {
    title: `chat ${i + 1}`,
    archivedAt: i % 3 === 2 ? ARCHIVED : null,
    pinnedAt: i === 144 ? ARCHIVED : null,
  }),
);
const RAIL = CHATS.filter((listed) => listed.archivedAt === null);
/** Entries of 52 px, 6 px apart; a view of ten of them. */
const PITCH = 58;
const VIEW = 580;

function renderRail() {
  const client = new QueryClient({ defaultOptions: { queries: { staleTime: Infinity } } });
  client.setQueryData(keys.chats, { chats: CHATS });
  render(
    <QueryClientProvider client={client}>
      <TooltipProvider>
        <CollapsedSidebar />
      </TooltipProvider>
    </QueryClientProvider>,
  );
  const list = screen.getByRole('list', { name: 'Список чатов' });
  return {
    list,
    scroll: (top: number) => scrollList(list.parentElement!, list, top, VIEW),
    names: () =>
      within(list)
        .getAllByRole('button')
        .map((entry) => entry.getAttribute('aria-label')),
  };
}

afterEach(cleanup);

describe('CollapsedSidebar', () => {
  it('renders the entries in and near its view, out of every chat not archived, each at its place', () => {
    const rail = renderRail();
    rail.scroll(0);
    expect(rail.names()).toEqual(RAIL.slice(0, 20).map((c) => c.title));
    expect(rail.list.style.height).toBe(`${200 * PITCH - 6}px`);

    rail.scroll(100 * PITCH);
    expect(rail.names()).toEqual(RAIL.slice(92, 120).map((c) => c.title));
    const entry = rail.list.querySelector('li')!;
    expect(entry.style.transform).toBe(`translateY(${92 * PITCH}px)`);
  });

  it('opens the menu of the entry it is opened on', () => {
    const rail = renderRail();
    rail.scroll(100 * PITCH);
    const menuFor = (title: string) => {
      fireEvent.contextMenu(within(rail.list).getByRole('button', { name: title }));
      const items = within(screen.getByRole('menu', { name: 'Действия с чатом' }))
        .getAllByRole('menuitem')
        .map((item) => item.textContent);
      fireEvent.keyDown(screen.getByRole('menu'), { key: 'Escape' });
      return items[0];
    };
    expect(menuFor('chat 145')).toBe('Открепить');
    expect(menuFor('chat 146')).toBe('Закрепить');
  });
});
