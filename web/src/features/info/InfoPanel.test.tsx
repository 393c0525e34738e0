// @vitest-environment happy-dom
import type { ChatDetails, ChatSummary, Message } from '@kelo/shared';
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ApiError } from '../../lib/apiError';
import { keys, MUTE_FOREVER, type ChatList } from '../../lib/cache';
import type { Services } from '../../lib/services';
import { useSession, useToasts } from '../../stores';
import { chat, message, ME_ID, PEER_ID, publicUser } from '../../testing/chatFixtures';
import { deferred } from '../../testing/fakeTransport';
import { ME } from '../../testing/fixtures';
import { TooltipProvider } from '../../ui';
import { InfoPanel } from './InfoPanel';

const person = (id: string, displayName: string) => publicUser(id, displayName);

const api = {
  chats: { get: vi.fn(), updateMine: vi.fn(), update: vi.fn() },
  users: { presence: vi.fn(() => Promise.resolve({ presence: [] })) },
};
const e2ee = { open: vi.fn((m: Message) => Promise.resolve(m)), safetyNumberFor: vi.fn() };
let queryClient: QueryClient;
vi.mock('../../lib/services', () => ({
  services: () => ({ api, e2ee, queryClient }) as unknown as Services,
}));

const GROUP = chat(1, { title: 'Соседи', role: 'owner', memberCount: 2 });
const groupDetails = (fields: Partial<ChatDetails> = {}): ChatDetails => ({
  ...GROUP,
  description: 'Дом 5',
  members: [
    { user: person(ME_ID, 'Я'), role: 'owner', joinedAt: GROUP.createdAt },
    { user: person(PEER_ID, 'Борис'), role: 'member', joinedAt: GROUP.createdAt },
  ],
  inviteLink: 'http://127.0.0.1:1/join/AbCdEf1234567890',
  signMessages: false,
  reactionsEnabled: true,
  ...fields,
});

function show(summary: ChatSummary, onClose = vi.fn()) {
  queryClient.setQueryData<ChatList>(keys.chats, { chats: [summary] });
  render(
    <QueryClientProvider client={queryClient}>
      <TooltipProvider>
        <InfoPanel chatId={summary.id} onClose={onClose} />
      </TooltipProvider>
    </QueryClientProvider>,
  );
  return onClose;
}

const notifications = () => screen.getByRole('switch', { name: 'Уведомления' });
const toasts = () => useToasts.getState().toasts.map((t) => t.message);

beforeEach(() => {
  queryClient = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  useSession.setState({ me: ME });
  api.chats.get.mockResolvedValue(groupDetails());
});

afterEach(() => {
  cleanup();
  vi.clearAllMocks();
  useToasts.setState({ toasts: [] });
});

describe('the chat info panel', () => {
  it('keeps "Уведомления" still until the answer, and takes only the mute from it', async () => {
    const sealed = message(7, { kind: 'encrypted', body: null });
    const answer = deferred<ChatSummary>();
    api.chats.updateMine.mockReturnValueOnce(answer.promise);
    show(GROUP);
    await screen.findByText('Дом 5');
    expect(notifications().getAttribute('aria-checked')).toBe('true');

    fireEvent.click(notifications());
    expect(api.chats.updateMine).toHaveBeenCalledWith(GROUP.id, { mutedUntil: MUTE_FOREVER });
    await act(() => Promise.resolve());
    expect(notifications().getAttribute('aria-checked')).toBe('true');
    expect(queryClient.getQueryData<ChatList>(keys.chats)?.chats[0]?.mutedUntil).toBeNull();

    act(() => answer.resolve({ ...GROUP, mutedUntil: MUTE_FOREVER, lastMessage: sealed }));
    await vi.waitFor(() => expect(notifications().getAttribute('aria-checked')).toBe('false'));
    const listed = queryClient.getQueryData<ChatList>(keys.chats)?.chats[0];
    // The list's own last message stays; the answer's sealed copy is not shown.
    expect(listed?.mutedUntil).toBe(MUTE_FOREVER);
    expect(listed?.lastMessage).toEqual(GROUP.lastMessage);
    // The details keep what only they carry.
    expect(queryClient.getQueryData<ChatDetails>(keys.chat(GROUP.id))?.description).toBe('Дом 5');
  });

  it('leaves "Уведомления" as it was after a refusal, with the refusal’s toast', async () => {
    api.chats.updateMine.mockRejectedValueOnce(new ApiError(403, 'forbidden', 'no'));
    show(GROUP);
    await screen.findByText('Дом 5');
    fireEvent.click(notifications());
    await vi.waitFor(() => expect(toasts()).toEqual(['Недостаточно прав']));
    expect(notifications().getAttribute('aria-checked')).toBe('true');
    expect((notifications() as HTMLButtonElement).disabled).toBe(false);
  });

  it('keeps each of "Уведомления", pin and archive busy until its own answer', async () => {
    const answers = {
      mutedUntil: deferred<ChatSummary>(),
      pinned: deferred<ChatSummary>(),
      archived: deferred<ChatSummary>(),
    };
    api.chats.updateMine.mockImplementation(
      (_id: string, body: Record<string, unknown>) =>
        answers[Object.keys(body)[0] as keyof typeof answers].promise,
    );
    show(GROUP);
    await screen.findByText('Дом 5');
    const rows = {
      mutedUntil: notifications,
      pinned: () => screen.getByRole('button', { name: 'Закрепить чат' }),
      archived: () => screen.getByRole('button', { name: 'В архив' }),
    };
    const disabled = () =>
      Object.entries(rows)
        .filter(([, row]) => (row() as HTMLButtonElement).disabled)
        .map(([key]) => key);
    for (const row of Object.values(rows)) fireEvent.click(row());
    expect(disabled()).toEqual(['mutedUntil', 'pinned', 'archived']);

    act(() => answers.pinned.resolve(GROUP));
    await vi.waitFor(() => expect(disabled()).toEqual(['mutedUntil', 'archived']));
    act(() => answers.archived.resolve(GROUP));
    await vi.waitFor(() => expect(disabled()).toEqual(['mutedUntil']));
    act(() => answers.mutedUntil.resolve(GROUP));
    await vi.waitFor(() => expect(disabled()).toEqual([]));
  });

  it('starts the settings dialog from the details at every opening', async () => {
    show(GROUP);
    fireEvent.click(await screen.findByRole('button', { name: 'Настройки группы' }));
    const title = () => within(screen.getByRole('dialog')).getByLabelText('Название');
    expect((title() as HTMLInputElement).value).toBe('Соседи');
    fireEvent.change(title(), { target: { value: 'Черновик' } });
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Закрыть' }));
    await vi.waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());

    act(() => {
      queryClient.setQueryData(keys.chat(GROUP.id), groupDetails({ title: 'Двор' }));
    });
    fireEvent.click(screen.getByRole('button', { name: 'Настройки группы' }));
    expect((title() as HTMLInputElement).value).toBe('Двор');
    // Unchanged: the dialog closes without a call.
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Сохранить' }));
    await vi.waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(api.chats.update).not.toHaveBeenCalled();
  });

  it('sends back none of another admin’s changes that arrive while the settings are open', async () => {
    api.chats.update.mockResolvedValueOnce(groupDetails({ title: 'Двор', description: 'Дом 7' }));
    show(GROUP);
    fireEvent.click(await screen.findByRole('button', { name: 'Настройки группы' }));
    const dialog = screen.getByRole('dialog');
    fireEvent.change(within(dialog).getByLabelText('Описание'), { target: { value: 'Дом 7' } });

    // Another admin renames the group and turns reactions off; the details are refetched.
    act(() => {
      queryClient.setQueryData(
        keys.chat(GROUP.id),
        groupDetails({ title: 'Двор', reactionsEnabled: false }),
      );
    });
    await screen.findByRole('heading', { name: 'Двор', hidden: true });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Сохранить' }));
    await vi.waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(api.chats.update).toHaveBeenCalledExactlyOnceWith(GROUP.id, { description: 'Дом 7' });
  });

  it('closes the settings dialog and the panel on Escape', async () => {
    const onClose = show(GROUP);
    fireEvent.click(await screen.findByRole('button', { name: 'Настройки группы' }));
    const dialog = screen.getByRole('dialog');
    fireEvent.keyDown(within(dialog).getByLabelText('Название'), { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(1);
    await vi.waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
  });

  it('shows a channel subscriber the admins only, no settings, no menus, no adding', async () => {
    const channel = chat(2, { type: 'channel', title: 'Новости', role: 'member', memberCount: 40 });
    api.chats.get.mockResolvedValueOnce({
      ...groupDetails(),
      ...channel,
      inviteLink: null,
      members: [{ user: person(PEER_ID, 'Борис'), role: 'owner', joinedAt: channel.createdAt }],
    });
    show(channel);
    expect(await screen.findByRole('heading', { name: 'Администраторы' })).toBeTruthy();
    expect(screen.getByText('40 подписчиков')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Добавить' })).toBeNull();
    expect(screen.queryByRole('button', { name: 'Настройки канала' })).toBeNull();
    expect(screen.queryByRole('button', { name: /^Действия: / })).toBeNull();
    expect(screen.queryByText(/Ссылка-приглашение/)).toBeNull();
    expect(screen.getByRole('button', { name: 'Покинуть канал' })).toBeTruthy();
  });

  it('stays on the summary when the details fail: no description, links, settings or members', async () => {
    api.chats.get.mockRejectedValueOnce(new ApiError(500, 'internal', 'down'));
    show(GROUP);
    expect(await screen.findByText('2 участника')).toBeTruthy();
    expect(screen.getByRole('heading', { name: 'Группа' })).toBeTruthy();
    expect(screen.queryByText('Дом 5')).toBeNull();
    expect(screen.queryByRole('button', { name: 'Настройки группы' })).toBeNull();
    expect(screen.queryByRole('heading', { name: 'Участники' })).toBeNull();
    expect(screen.queryByRole('button', { name: 'Покинуть группу' })).toBeNull();
    expect(notifications()).toBeTruthy();
  });

  it('shows a direct chat as a profile with the safety number in three columns', async () => {
    const peer = { ...person(PEER_ID, 'Вера'), username: 'vera', bio: 'Пишу код' };
    const direct = chat(3, { type: 'direct', title: 'Вера', peer, isE2ee: true });
    api.chats.get.mockResolvedValueOnce({
      ...groupDetails(),
      ...direct,
      members: [],
      inviteLink: null,
    });
    e2ee.safetyNumberFor.mockResolvedValueOnce('12345 67890 11111 22222 33333 44444');
    show(direct);
    expect(await screen.findByText('@vera')).toBeTruthy();
    expect(screen.getByText('Пишу код')).toBeTruthy();
    expect(screen.getByRole('heading', { name: 'Профиль' })).toBeTruthy();
    expect(screen.getByText('был(а) давно')).toBeTruthy();
    const groups = await screen.findByText('67890');
    expect([...(groups.parentElement?.children ?? [])].map((n) => n.textContent)).toEqual([
      '12345',
      '67890',
      '11111',
      '22222',
      '33333',
      '44444',
    ]);
    expect(e2ee.safetyNumberFor).toHaveBeenCalledWith(direct.id, ME_ID, PEER_ID);
    expect(screen.queryByRole('button', { name: /^Покинуть/ })).toBeNull();
  });
});
