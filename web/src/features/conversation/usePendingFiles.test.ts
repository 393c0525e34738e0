// @vitest-environment happy-dom
import { act, renderHook } from '@testing-library/react';
import { afterEach, expect, it, vi } from 'vitest';
import { usePendingFiles } from './usePendingFiles';

vi.mock('../../lib/media', () => ({ uploadAttachment: () => new Promise(() => {}) }));

afterEach(() => vi.restoreAllMocks());

it('releases every preview URL it made, whichever way a tile leaves', () => {
  let made = 0;
  const live = new Set<string>();
  vi.spyOn(URL, 'createObjectURL').mockImplementation(() => {
    const url = `blob:http://page/${(made += 1)}`;
    live.add(url);
    return url;
  });
  vi.spyOn(URL, 'revokeObjectURL').mockImplementation((url) => live.delete(url));
  const picture = (name: string) => new File(['x'], name, { type: 'image/png' });

  const { result, unmount } = renderHook(() => usePendingFiles(false));
  act(() => result.current.add([picture('a.png'), picture('b.png'), new File(['x'], 'c.txt')]));
  expect(result.current.tiles.map((tile) => tile.preview !== undefined)).toEqual([
    true,
    true,
    false,
  ]);
  act(() => result.current.remove(result.current.tiles[0]!.id));
  let taken: ReturnType<typeof result.current.take> = [];
  act(() => {
    taken = result.current.take();
  });
  act(() => result.current.restore(taken));
  unmount();
  expect(made).toBe(3);
  expect([...live]).toEqual([]);
});
