// @vitest-environment happy-dom
import type { ChatSummary } from '@kelo/shared';
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { MotionGlobalConfig } from 'motion/react';
import { useRef } from 'react';
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { chat } from '../../testing/chatFixtures';
import { scrollList } from '../../testing/scrolledList';
import { ChatRows } from './ChatRows';

const CHATS = Array.from({ length: 200 }, (_, i) => chat(i + 1, { title: `chat ${i + 1}` }));
/** The scroll area's height: ten rows of 66 px. */
const VIEW = 660;

function Column({ chats }: { chats: readonly ChatSummary[] }) {
  const scroller = useRef<HTMLDivElement>(null);
  return (
    <div ref={scroller} data-testid="scroller">
      <ChatRows chats={chats} scroller={scroller} />
    </div>
  );
}

const layOut = (scrollTop: number) =>
  scrollList(screen.getByTestId('scroller'), screen.getByRole('list'), scrollTop, VIEW);

const titles = () =>
  within(screen.getByRole('list'))
    .getAllByRole('listitem')
    .map((item) => item.querySelector('[data-chat-row] .truncate')?.textContent);

const focusedTitle = () => document.activeElement?.querySelector('.truncate')?.textContent;

/** Focuses a row's button, as a click or a Tab would. */
function focusRow(title: string) {
  const button = within(screen.getByRole('list')).getByText(title).closest('button')!;
  act(() => button.focus());
}

beforeAll(() => {
  MotionGlobalConfig.skipAnimations = true;
});

afterEach(cleanup);

describe('ChatRows', () => {
  it('renders the rows in view and a few beyond, as tall as all of them, each at its place', () => {
    render(<Column chats={CHATS} />);
    // Ten rows in view; the range's ends on multiples of four rows, then eight more each side.
    layOut(0);
    expect(titles()).toEqual(CHATS.slice(0, 20).map((c) => c.title));
    const list = screen.getByRole('list');
    expect(list.style.height).toBe(`${200 * 66 - 2}px`);

    layOut(100 * 66);
    expect(titles()).toEqual(CHATS.slice(92, 120).map((c) => c.title));
    const row = within(list).getAllByRole('listitem')[0]!;
    expect(row.style.transform).toBe(`translateY(${92 * 66}px)`);
    expect(row.getAttribute('aria-posinset')).toBe('93');
    expect(row.getAttribute('aria-setsize')).toBe('200');
  });

  it(
    'moves the focus with the arrow keys past the rendered rows and stops at the ends',
    { timeout: 30_000 },
    () => {
      render(<Column chats={CHATS} />);
      layOut(0);
      focusRow('chat 1');
      fireEvent.keyDown(document.activeElement!, { key: 'ArrowUp' });
      expect(focusedTitle()).toBe('chat 1');
      // The view stays at the top: every next row is rendered as the focus reaches its neighbour.
      for (let i = 0; i < 24; i += 1)
        fireEvent.keyDown(document.activeElement!, { key: 'ArrowDown' });
      expect(focusedTitle()).toBe('chat 25');
      expect(titles()).toContain('chat 26');
      for (let i = 0; i < 5; i += 1) fireEvent.keyDown(document.activeElement!, { key: 'ArrowUp' });
      expect(focusedTitle()).toBe('chat 20');

      layOut(199 * 66);
      focusRow('chat 200');
      fireEvent.keyDown(document.activeElement!, { key: 'ArrowDown' });
      expect(focusedTitle()).toBe('chat 200');
    },
  );

  it('keeps a focused row rendered when the list moves it out of view', () => {
    const { rerender } = render(<Column chats={CHATS} />);
    layOut(0);
    focusRow('chat 3');
    // Many newer chats arrive above it: its row now lies far below the view.
    const newer = Array.from({ length: 50 }, (_, i) => chat(300 + i, { title: `new ${i}` }));
    rerender(<Column chats={[...newer, ...CHATS]} />);
    expect(focusedTitle()).toBe('chat 3');
    fireEvent.keyDown(document.activeElement!, { key: 'ArrowDown' });
    expect(focusedTitle()).toBe('chat 4');
  });

  it('fades in a chat that joins the list, not a row a scroll brings in; a chat that leaves fades out at its place', async () => {
    const { rerender } = render(<Column chats={CHATS} />);
    layOut(0);
    const rowOf = (title: string) =>
      within(screen.getByRole('list')).getByText(title).closest('li')!;
    const fades = (title: string) => rowOf(title).classList.contains('animate-fade-in');

    layOut(30 * 66);
    expect(fades('chat 30')).toBe(false);
    layOut(0);

    const joined = chat(500, { title: 'joined' });
    rerender(<Column chats={[joined, ...CHATS]} />);
    expect(fades('joined')).toBe(true);
    expect(fades('chat 1')).toBe(false);
    // Every row below moved one place down, in its own element: the transition glides it.
    const first = rowOf('chat 1');
    expect(first.style.transform).toBe('translateY(66px)');

    rerender(<Column chats={[joined, ...CHATS.filter((c) => c.title !== 'chat 2')]} />);
    const leaving = rowOf('chat 2');
    expect(leaving.getAttribute('aria-hidden')).toBe('true');
    expect(leaving.classList.contains('animate-fade-out')).toBe(true);
    expect(leaving.style.transform).toBe(`translateY(${2 * 66}px)`);
    expect(rowOf('chat 3').style.transform).toBe(`translateY(${2 * 66}px)`);
    expect(rowOf('chat 1')).toBe(first);
    await waitFor(() => expect(within(screen.getByRole('list')).queryByText('chat 2')).toBeNull());
  });
});
