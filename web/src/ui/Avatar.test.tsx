// @vitest-environment happy-dom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { deferred, type Deferred } from '../testing/fakeTransport';
import { Avatar, avatarColorIndex } from './Avatar';

const media = vi.hoisted(() => ({
  pending: new Map<string, Deferred<string>[]>(),
  ready: new Map<string, string>(),
}));

vi.mock('../lib/media', () => ({
  mediaSrc: (url: string) => {
    const answer = deferred<string>();
    media.pending.set(url, [...(media.pending.get(url) ?? []), answer]);
    return answer.promise;
  },
  readyMediaSrc: (url: string) => media.ready.get(url),
}));

const resolve = async (url: string, shown: string) => {
  await act(async () => {
    for (const answer of media.pending.get(url) ?? []) answer.resolve(shown);
    await Promise.resolve();
  });
};
const reject = async (url: string) => {
  await act(async () => {
    for (const answer of media.pending.get(url) ?? []) answer.reject('download failed');
    await Promise.resolve();
  });
};

const picture = () => screen.getByRole('img', { name: 'Анна Кузнецова' }).querySelector('img');
const initialsShown = () => screen.getByRole('img', { name: 'Анна Кузнецова' }).textContent;
const initialsFaded = () =>
  screen
    .getByRole('img', { name: 'Анна Кузнецова' })
    .querySelector('[aria-hidden]')!
    .classList.contains('opacity-0');

beforeEach(() => {
  media.pending.clear();
  media.ready.clear();
});
afterEach(cleanup);

describe('avatar colours', () => {
  it.each([
    ['Aa', 5],
    ['BB', 5],
    ['a', 6],
    ['00000000-0000-0000-0000-000000000000', 4],
    // Its hash is −2^31, whose magnitude does not fit 32 bits.
    ['polygenelubricants', 2],
    ['', 0],
  ])('%j takes gradient %i', (id, index) => {
    expect(avatarColorIndex(id)).toBe(index);
  });
});

describe('Avatar', () => {
  it('shows the initials until the picture for the current src has resolved', async () => {
    render(<Avatar id="u1" name="Анна Кузнецова" src="https://cdn/a.jpg" />);
    expect(initialsShown()).toBe('АК');
    expect(picture()).toBeNull();
    await resolve('https://cdn/a.jpg', 'blob:a');
    expect(picture()?.getAttribute('src')).toBe('blob:a');
    expect(initialsShown()).toBe('АК');
    expect(initialsFaded()).toBe(false);
    // Once the picture has loaded the initials no longer show under it.
    act(() => void fireEvent.load(picture()!));
    expect(initialsFaded()).toBe(true);
  });

  it('drops a late answer for an earlier src', async () => {
    const { rerender } = render(<Avatar id="u1" name="Анна Кузнецова" src="https://cdn/a.jpg" />);
    rerender(<Avatar id="u1" name="Анна Кузнецова" src="https://cdn/b.jpg" />);
    await resolve('https://cdn/a.jpg', 'blob:a');
    expect(picture()).toBeNull();
    await resolve('https://cdn/b.jpg', 'blob:b');
    expect(picture()?.getAttribute('src')).toBe('blob:b');
    // Back to the first: its URL is not shown before it resolves again.
    rerender(<Avatar id="u1" name="Анна Кузнецова" src="https://cdn/a.jpg" />);
    expect(picture()).toBeNull();
  });

  it('keeps the initials when the load or the picture fails', async () => {
    const { rerender } = render(<Avatar id="u1" name="Анна Кузнецова" src="https://cdn/a.jpg" />);
    await reject('https://cdn/a.jpg');
    expect(picture()).toBeNull();
    rerender(<Avatar id="u1" name="Анна Кузнецова" src="https://cdn/b.jpg" />);
    await resolve('https://cdn/b.jpg', 'blob:b');
    act(() => void fireEvent.error(picture()!));
    expect(picture()).toBeNull();
    expect(initialsShown()).toBe('АК');
  });

  it('shows a URL that is ready at once, without a frame of initials', () => {
    media.ready.set('https://cdn/a.jpg', 'https://cdn/a.jpg');
    render(<Avatar id="u1" name="Анна Кузнецова" src="https://cdn/a.jpg" />);
    expect(picture()?.getAttribute('src')).toBe('https://cdn/a.jpg');
  });

  it('gives a deleted account the deleted look, whatever its src', async () => {
    render(<Avatar id="u1" name="Анна Кузнецова" src="https://cdn/a.jpg" deleted />);
    await resolve('https://cdn/a.jpg', 'blob:a');
    expect(media.pending.size).toBe(0);
    expect(picture()).toBeNull();
    expect(initialsShown()).toBe('×');
  });

  it.each([
    ['xs', 24],
    ['sm', 36],
    [undefined, 48],
    ['lg', 64],
    ['xl', 96],
  ] as const)('size %s is %i px, and online adds the dot "в сети"', (size, px) => {
    const { container } = render(<Avatar id="u1" name="Анна Кузнецова" size={size} online />);
    const root = container.firstElementChild as HTMLElement;
    expect([root.style.width, root.style.height]).toEqual([`${px}px`, `${px}px`]);
    expect(screen.getByRole('img', { name: 'в сети' })).toBeTruthy();
  });
});
