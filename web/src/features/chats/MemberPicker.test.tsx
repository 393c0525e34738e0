// @vitest-environment happy-dom
import type { PublicUser } from '@kelo/shared';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ApiError } from '../../lib/apiError';
import type { Services } from '../../lib/services';
import { useToasts } from '../../stores';
import { MemberPicker } from './MemberPicker';

const user = (n: number, displayName: string): PublicUser => ({
  id: `0191f3a2-7c1e-7a10-9d00-00000000000${n}`,
  username: `user_${n}`,
  displayName,
  avatarUrl: null,
  bio: null,
  lastSeenAt: null,
  deleted: false,
});
const VERA = user(1, 'Вера');
const BORIS = user(2, 'Борис');
const MEMBER = user(3, 'Анна');

const searchUsers = vi.fn((_q: string) => Promise.resolve({ users: [VERA, BORIS, MEMBER] }));
vi.mock('../../lib/services', () => ({
  services: () => ({ api: { users: { search: searchUsers } } }) as unknown as Services,
}));

afterEach(() => {
  cleanup();
  useToasts.setState({ toasts: [] });
});

function Harness({ onConfirm }: { onConfirm: (ids: string[]) => Promise<void> }) {
  const [open, setOpen] = useState(true);
  return (
    <QueryClientProvider
      client={new QueryClient({ defaultOptions: { queries: { retry: false } } })}
    >
      <button type="button" onClick={() => setOpen(true)}>
        открыть
      </button>
      <MemberPicker
        open={open}
        onOpenChange={setOpen}
        exclude={[MEMBER.id]}
        onConfirm={onConfirm}
      />
    </QueryClientProvider>
  );
}

const field = () => screen.getByRole('searchbox', { name: 'Поиск людей' });
const addButton = () => screen.getByRole('button', { name: /^Добавить/ });

describe('the member picker', () => {
  it('leaves out members, counts the picks, keeps them after a failure and a dismissal, clears them after success', async () => {
    const onConfirm = vi
      .fn<(ids: string[]) => Promise<void>>()
      .mockRejectedValueOnce(new ApiError(400, 'group_full', 'full'))
      .mockResolvedValueOnce(undefined);
    render(<Harness onConfirm={onConfirm} />);
    expect((addButton() as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(field(), { target: { value: 'ра' } });
    fireEvent.click(await screen.findByRole('button', { name: /Борис/, pressed: false }));
    fireEvent.click(screen.getByRole('button', { name: /Вера/, pressed: false }));
    expect(screen.queryByText('Анна')).toBeNull();
    expect(addButton().textContent).toBe('Добавить (2)');

    fireEvent.click(addButton());
    await act(() => Promise.resolve());
    expect(onConfirm).toHaveBeenLastCalledWith([BORIS.id, VERA.id]);
    expect(useToasts.getState().toasts.map((t) => t.message)).toEqual([
      'В группе уже максимум участников',
    ]);

    fireEvent.keyDown(field(), { key: 'Escape' });
    await vi.waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    fireEvent.click(screen.getByRole('button', { name: 'открыть' }));
    expect(field()).toHaveProperty('value', 'ра');
    expect(addButton().textContent).toBe('Добавить (2)');

    fireEvent.click(addButton());
    await vi.waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    fireEvent.click(screen.getByRole('button', { name: 'открыть' }));
    expect(field()).toHaveProperty('value', '');
    expect(addButton().textContent).toBe('Добавить');
  });
});
