// @vitest-environment happy-dom
import type { ChatSummary } from '@kelo/shared';
import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { MUTE_FOREVER } from '../../lib/cache';
import { chat } from '../../testing/chatFixtures';
import { ChatContextMenu } from './ChatContextMenu';

const updateMyChat = vi.fn((_chat: ChatSummary, _change: object) => Promise.resolve());
vi.mock('../../lib/chatActions', () => ({
  updateMyChat: (chat: ChatSummary, change: object) => updateMyChat(chat, change),
}));

const NOW = Date.UTC(2026, 5, 1);
const PINNED = chat(1, { title: 'Pinned', pinnedAt: '2026-01-01T00:00:00.000Z' });
const MUTED = chat(2, { title: 'Muted', mutedUntil: MUTE_FOREVER, unreadCount: 2 });
const ARCHIVED = chat(3, { title: 'Archived', archivedAt: '2026-01-01T00:00:00.000Z' });
const CHATS = [PINNED, MUTED, ARCHIVED];

/** A list of rows under one menu, as the chat list and the rail are. */
function renderList(chats: readonly ChatSummary[] = CHATS) {
  return render(
    <ChatContextMenu chats={chats} now={NOW}>
      <ul aria-label="rows">
        {chats.map((listed) => (
          <li key={listed.id} data-chat-id={listed.id}>
            <button type="button">{listed.title}</button>
          </li>
        ))}
      </ul>
    </ChatContextMenu>,
  );
}

const items = () =>
  within(screen.getByRole('menu'))
    .getAllByRole('menuitem')
    .map((item) => item.textContent);

afterEach(() => {
  cleanup();
  vi.clearAllMocks();
});

describe('ChatContextMenu', () => {
  it.each([
    ['Pinned', ['Открепить', 'Пометить как непрочитанный', 'Без звука', 'В архив']],
    ['Muted', ['Закрепить', 'Пометить как прочитанный', 'Включить уведомления', 'В архив']],
    ['Archived', ['Закрепить', 'Пометить как непрочитанный', 'Без звука', 'Вернуть из архива']],
  ])('opened on the row of "%s", offers what fits that chat', (title, expected) => {
    renderList();
    fireEvent.contextMenu(screen.getByText(title));
    expect(items()).toEqual(expected);
  });

  it('acts on the chat of the row it was opened on, then on another row’s', () => {
    renderList();
    fireEvent.contextMenu(screen.getByText('Pinned'));
    fireEvent.click(screen.getByRole('menuitem', { name: 'Без звука' }));
    expect(updateMyChat).toHaveBeenLastCalledWith(PINNED, { mutedUntil: MUTE_FOREVER });
    expect(screen.queryByRole('menu')).toBeNull();

    fireEvent.contextMenu(screen.getByText('Archived'));
    fireEvent.click(screen.getByRole('menuitem', { name: 'Вернуть из архива' }));
    expect(updateMyChat).toHaveBeenLastCalledWith(ARCHIVED, { archived: false });
  });

  it('follows the chat while open: a change shows in the items', () => {
    const { rerender } = renderList();
    fireEvent.contextMenu(screen.getByText('Pinned'));
    const unpinned = { ...PINNED, pinnedAt: null };
    rerender(
      <ChatContextMenu chats={[unpinned, MUTED]} now={NOW}>
        <ul>
          <li data-chat-id={PINNED.id}>
            <button type="button">Pinned</button>
          </li>
        </ul>
      </ChatContextMenu>,
    );
    expect(items()[0]).toBe('Закрепить');
  });

  it('opens neither itself nor the web view’s menu outside a row', () => {
    renderList();
    const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
    screen.getByRole('list').dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
    expect(screen.queryByRole('menu')).toBeNull();
  });
});
