// @vitest-environment happy-dom
import type { Me } from '@kelo/shared';
import { QueryClient } from '@tanstack/react-query';
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Services } from '../../../lib/services';
import { useSession, useToasts } from '../../../stores';
import { ME } from '../../../testing/fixtures';
import { TooltipProvider } from '../../../ui';
import { ProfileSection } from './ProfileSection';

/** The server keeps what it is sent, as the real one does. */
const update = vi.fn((body: Pick<Me, 'displayName' | 'username' | 'bio'>) =>
  Promise.resolve({ ...ME, ...body }),
);
const queryClient = new QueryClient();
vi.mock('../../../lib/services', () => ({
  services: () => ({ api: { me: { update } }, queryClient }) as unknown as Services,
}));

const field = (label: string) => screen.getByLabelText<HTMLInputElement>(label);
const saveButton = () => screen.getByRole<HTMLButtonElement>('button', { name: 'Сохранить' });

beforeEach(() => {
  useSession.setState({ me: { ...ME, displayName: 'Анна', username: 'anna', bio: 'Привет' } });
});
afterEach(() => {
  cleanup();
  update.mockClear();
  useToasts.setState({ toasts: [] });
});

describe('ProfileSection', () => {
  it.each<{ case: string; typed: Record<string, string>; shown: Record<string, string> }>([
    {
      case: 'a name with blanks around it',
      typed: { Имя: '  Анна Кузнецова ' },
      shown: { Имя: 'Анна Кузнецова', 'О себе': 'Привет' },
    },
    {
      case: '"О себе" of blanks alone',
      typed: { 'О себе': '   ' },
      shown: { Имя: 'Анна', 'О себе': '' },
    },
  ])('after saving $case shows the trimmed values sent and nothing left to save', async (c) => {
    render(
      <TooltipProvider>
        <ProfileSection />
      </TooltipProvider>,
    );
    for (const [label, text] of Object.entries(c.typed)) {
      fireEvent.change(field(label), { target: { value: text } });
    }
    fireEvent.click(saveButton());
    await vi.waitFor(() =>
      expect(useToasts.getState().toasts[0]?.message).toBe('Профиль сохранён'),
    );
    expect(update).toHaveBeenCalledOnce();
    await vi.waitFor(() => expect(saveButton().getAttribute('aria-busy')).toBeNull());
    expect(saveButton().disabled).toBe(true);
    for (const [label, text] of Object.entries(c.shown)) expect(field(label).value).toBe(text);
  });
});
