// @vitest-environment happy-dom
import { act, cleanup, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { SaveOutcome } from '../platform';
import { useToasts } from '../stores';

const fake = vi.hoisted(() => ({
  handlers: [] as ((outcome: SaveOutcome) => void)[],
  stopped: 0,
}));

vi.mock('../platform', () => ({
  platform: () => ({
    savedFiles: {
      listen: (handler: (outcome: SaveOutcome) => void) => {
        fake.handlers.push(handler);
        return Promise.resolve(() => {
          fake.stopped += 1;
        });
      },
    },
  }),
}));

const { SavedFiles } = await import('./SavedFiles');

const toasts = () => useToasts.getState().toasts.map(({ message, tone }) => ({ message, tone }));

afterEach(cleanup);

beforeEach(() => {
  fake.handlers = [];
  fake.stopped = 0;
  useToasts.setState({ toasts: [] });
});

describe('SavedFiles', () => {
  it.each<[string, SaveOutcome, { message: string; tone: string }]>([
    [
      'names the file written',
      { saved: true, name: 'photo (1).jpg' },
      { message: 'Файл «\u2068photo (1).jpg\u2069» сохранён', tone: 'success' },
    ],
    [
      'gives the failure',
      { saved: false, error: 'No space left on device' },
      { message: 'Не удалось сохранить файл: No space left on device', tone: 'error' },
    ],
  ])('%s in a toast', async (_, outcome, shown) => {
    render(<SavedFiles />);
    await vi.waitFor(() => expect(fake.handlers).toHaveLength(1));
    expect(toasts()).toEqual([]);
    act(() => fake.handlers[0]?.(outcome));
    expect(toasts()).toEqual([shown]);
  });

  it('stops listening when it goes', async () => {
    const view = render(<SavedFiles />);
    await vi.waitFor(() => expect(fake.handlers).toHaveLength(1));
    view.unmount();
    expect(fake.stopped).toBe(1);
  });
});
