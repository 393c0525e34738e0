// @vitest-environment happy-dom
import type { ChatSummary, Message } from '@kelo/shared';
import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { chat, message } from '../../testing/chatFixtures';
import { ForwardDialog } from './ForwardDialog';

let chats: ChatSummary[] = [];
vi.mock('../../hooks', async (original) => ({
  ...(await original<object>()),
  useChats: () => ({ data: chats }),
}));

const forwardMessage = vi.fn((_message: Message, _to: readonly string[]) => Promise.resolve(false));
vi.mock('./messageActions', () => ({
  forwardMessage: (forwarded: Message, to: readonly string[]) => forwardMessage(forwarded, to),
}));

/** The dialog with the selection kept by the test, as the list keeps it. */
function renderDialog(initial: string[] = []) {
  let selection = initial;
  const view = render(<Dialog />);
  function Dialog() {
    return (
      <ForwardDialog
        message={message(1)}
        onClose={() => {}}
        selection={selection}
        onSelectionChange={(next) => {
          selection = next;
          view.rerender(<Dialog />);
        }}
      />
    );
  }
  return { selection: () => selection };
}

const rows = () => screen.queryAllByRole('switch');
const LIMIT_LINE = 'Можно выбрать не больше 20 чатов';

afterEach(() => {
  cleanup();
  vi.clearAllMocks();
});

describe('ForwardDialog', () => {
  it('offers only the chats that take a post, in list order', () => {
    chats = [
      chat(1, { title: 'Группа', type: 'group', role: 'member' }),
      chat(2, { title: 'Канал, читаю', type: 'channel', role: 'member' }),
      chat(3, { title: 'Тайный', type: 'direct', isE2ee: true }),
      chat(4, { title: 'Канал, веду', type: 'channel', role: 'admin' }),
      chat(5, { title: 'Мой канал', type: 'channel', role: 'owner' }),
      chat(6, { title: 'Борис', type: 'direct', role: 'member' }),
    ];
    renderDialog();
    const offered = ['Группа', 'Канал, веду', 'Мой канал', 'Борис'];
    expect(rows()).toHaveLength(offered.length);
    offered.forEach((title, i) => expect(within(rows()[i]!).getByText(title)).toBeTruthy());
  });

  it('stops picking at 20 chats, says so, and sends those 20', () => {
    chats = Array.from({ length: 22 }, (_, i) => chat(i + 1, { title: `Чат ${i + 1}` }));
    const dialog = renderDialog();
    for (const row of rows().slice(0, 20)) fireEvent.click(row);
    expect(screen.getByText(LIMIT_LINE)).toBeTruthy();
    const rest = rows().slice(20);
    expect(rest.map((row) => (row as HTMLButtonElement).disabled)).toEqual([true, true]);
    fireEvent.click(rest[0]!);
    expect(dialog.selection()).toHaveLength(20);
    fireEvent.click(screen.getByRole('button', { name: 'Переслать в 20 чата' }));
    expect(forwardMessage).toHaveBeenCalledWith(
      message(1),
      chats.slice(0, 20).map((listed) => listed.id),
    );
    fireEvent.click(rows()[0]!);
    expect(screen.queryByText(LIMIT_LINE)).toBeNull();
    fireEvent.click(rows()[21]!);
    expect(dialog.selection()).toHaveLength(20);
    expect(dialog.selection().at(-1)).toBe(chats[21]!.id);
  });

  it('leaves out of the forward a kept pick that no longer takes posts', () => {
    chats = [
      chat(1, { title: 'Группа' }),
      chat(2, { title: 'Канал', type: 'channel', role: 'member' }),
    ];
    renderDialog([chats[1]!.id, chats[0]!.id]);
    fireEvent.click(screen.getByRole('button', { name: 'Переслать' }));
    expect(forwardMessage).toHaveBeenCalledWith(message(1), [chats[0]!.id]);
  });
});
