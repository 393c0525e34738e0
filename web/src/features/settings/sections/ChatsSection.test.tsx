// @vitest-environment happy-dom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { useToasts } from '../../../stores';
import { ConfirmHost } from '../../../ui';
import { ChatsSection } from './ChatsSection';

const cache = vi.hoisted(() => ({ refuse: null as Error | null, invalidated: 0 }));

vi.mock('../../../lib/services', () => ({
  services: () => ({
    e2ee: {
      forgetOpened: () => (cache.refuse ? Promise.reject(cache.refuse) : Promise.resolve()),
    },
    queryClient: {
      invalidateQueries: () => {
        cache.invalidated += 1;
        return Promise.resolve();
      },
    },
  }),
}));

beforeEach(() => {
  cache.refuse = null;
  cache.invalidated = 0;
  useToasts.setState({ toasts: [] });
});
afterEach(cleanup);

const toasts = () => useToasts.getState().toasts.map(({ message, tone }) => [message, tone]);

it.each([
  ['done', null, [['Кэш очищен', 'success']], 1],
  // The local database refused: the person is told, and nothing is refetched as if it worked.
  [
    'refused',
    new DOMException('quota', 'QuotaExceededError'),
    [['Что-то пошло не так', 'error']],
    0,
  ],
] as const)('clearing the cache, %s, says how it went', async (_case, refuse, shown, refetched) => {
  cache.refuse = refuse;
  render(
    <>
      <ChatsSection />
      <ConfirmHost />
    </>,
  );
  fireEvent.click(screen.getByRole('button', { name: 'Очистить' }));
  const dialog = await screen.findByRole('dialog', { name: 'Очистить кэш?' });
  await act(async () => {
    fireEvent.click(
      [...dialog.querySelectorAll('button')].find((button) => button.textContent === 'Очистить')!,
    );
    await new Promise((done) => setTimeout(done, 0));
  });
  await vi.waitFor(() => expect(toasts()).toEqual(shown));
  expect(cache.invalidated).toBe(refetched);
});
