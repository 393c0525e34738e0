// @vitest-environment happy-dom
import type { PublicUser } from '@kelo/shared';
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ApiError } from '../../lib/apiError';
import type { Services } from '../../lib/services';
import { UserResults } from './UserResults';

const VERA: PublicUser = {
  id: '0191f3a2-7c1e-7a10-9d00-000000000001',
  username: 'vera',
  displayName: 'Вера',
  avatarUrl: null,
  bio: null,
  lastSeenAt: null,
  deleted: false,
};

const searchUsers = vi.fn<(q: string) => Promise<{ users: PublicUser[] }>>();
vi.mock('../../lib/services', () => ({
  services: () => ({ api: { users: { search: searchUsers } } }) as unknown as Services,
}));

afterEach(() => {
  cleanup();
  searchUsers.mockReset();
});

function renderResults(query: string) {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  const view = (text: string) => (
    <QueryClientProvider client={client}>
      <UserResults query={text} onPick={() => undefined} />
    </QueryClientProvider>
  );
  const { rerender } = render(view(query));
  return { retype: (text: string) => rerender(view(text)) };
}

const spinner = () => screen.queryByRole('status', { name: 'Загрузка' });

describe('a failed people search', () => {
  it.each([
    ['no answer', ApiError.network('offline'), 'Нет соединения с сервером'],
    [
      'a refusal',
      new ApiError(429, 'rate_limited', 'slow down'),
      'Слишком много попыток. Попробуйте позже',
    ],
  ])('after %s shows why with a retry that asks again', async (_, failure, text) => {
    let answer: (users: PublicUser[]) => void = () => undefined;
    searchUsers
      .mockRejectedValueOnce(failure)
      .mockImplementationOnce(
        () => new Promise((resolve) => (answer = (users) => resolve({ users }))),
      )
      .mockResolvedValue({ users: [VERA] });
    const { retype } = renderResults('ве');

    const alert = await screen.findByRole('alert');
    expect(alert.textContent).toContain('Не удалось выполнить поиск');
    expect(alert.textContent).toContain(text);
    expect(spinner()).toBeNull();

    fireEvent.click(screen.getByRole('button', { name: 'Повторить' }));
    await vi.waitFor(() => expect(spinner()).not.toBeNull());
    expect(screen.queryByRole('alert')).toBeNull();
    expect(searchUsers.mock.calls).toEqual([['ве'], ['ве']]);
    answer([VERA]);
    expect(await screen.findByRole('button', { name: /Вера/ })).toBeTruthy();

    // Another text gets its own search: no failure is carried over to it.
    retype('вер');
    expect(spinner()).not.toBeNull();
    await vi.waitFor(() => expect(searchUsers).toHaveBeenLastCalledWith('вер'));
    expect(await screen.findByRole('button', { name: /Вера/ })).toBeTruthy();
    expect(screen.queryByRole('alert')).toBeNull();
  });
});
