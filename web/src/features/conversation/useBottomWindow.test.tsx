// @vitest-environment happy-dom
import { act, cleanup, render } from '@testing-library/react';
import { useLayoutEffect, useRef } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useBottomWindow, WINDOW_STEPS } from './useBottomWindow';

const ROW_PX = 64;
const VIEW_PX = 800;
const ALL_KEYS = Array.from({ length: 300 }, (_, index) => `row-${index}`);
let KEYS = ALL_KEYS;

/** The list laid out bottom-up: row i stands i rows above the bottom edge, moved down by the
 * scroll. Every box read of a row is counted. */
let scrolled = 0;
let rowReads = 0;
const indexOf = (element: Element) => KEYS.indexOf(element.getAttribute('data-row-key') ?? '');

function box(element: Element): DOMRect {
  const role = element.getAttribute('data-testid');
  if (role === 'scroller') return DOMRect.fromRect({ x: 0, y: 0, width: 400, height: VIEW_PX });
  if (role === 'edge') return DOMRect.fromRect({ x: 0, y: VIEW_PX + scrolled, width: 400 });
  const index = indexOf(element);
  if (index < 0) return DOMRect.fromRect();
  rowReads += 1;
  const bottom = VIEW_PX + scrolled - index * ROW_PX;
  return DOMRect.fromRect({ x: 0, y: bottom - ROW_PX, width: 400, height: ROW_PX });
}

const renderedCount = () => document.querySelectorAll('[data-row-key]').length;

function List({
  keys = ALL_KEYS,
  onFirstCommit,
}: {
  keys?: readonly string[];
  onFirstCommit?: (rows: number) => void;
}) {
  KEYS = keys as string[];
  const scroller = useRef<HTMLDivElement>(null);
  const { indices, edge, observe, onScroll } = useBottomWindow(scroller, keys, []);
  useLayoutEffect(() => {
    onFirstCommit?.(renderedCount());
  }, []);
  return (
    <div ref={scroller} data-testid="scroller" onScroll={onScroll}>
      <div ref={edge} data-testid="edge" />
      {indices.map((index) => (
        <div key={KEYS[index]} ref={(element) => observe(KEYS[index]!, element)} />
      ))}
    </div>
  );
}

function scrollTo(up: number) {
  scrolled = up;
  const scroller = document.querySelector<HTMLElement>('[data-testid="scroller"]')!;
  Object.defineProperty(scroller, 'scrollTop', { configurable: true, value: -up });
  scroller.dispatchEvent(new Event('scroll'));
}

const rendered = (index: number) =>
  document.querySelector(`[data-row-key="${KEYS[index]}"]`) !== null;

beforeEach(() => {
  KEYS = ALL_KEYS;
  scrolled = 0;
  rowReads = 0;
  vi.spyOn(Element.prototype, 'getBoundingClientRect').mockImplementation(function (this: Element) {
    return box(this);
  });
  vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockReturnValue(VIEW_PX);
  // The hit test finds the row standing across the given height.
  document.elementFromPoint = (_x: number, y: number) => {
    const index = Math.floor((VIEW_PX + scrolled - y) / ROW_PX);
    return document.querySelector(`[data-row-key="${KEYS[index]}"]`);
  };
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('useBottomWindow', () => {
  it('the first rows are the ones the view shows; the rows around them follow', () => {
    let first = 0;
    render(<List onFirstCommit={(rows) => (first = rows)} />);
    const shown = Math.ceil(window.innerHeight / ROW_PX);
    expect(first).toBeGreaterThan(0);
    expect(first).toBeLessThanOrEqual(shown);
    expect(renderedCount()).toBeGreaterThan(shown + 20);
  });

  it('a scroll reads the box of one row, however many are rendered', async () => {
    render(<List />);
    const before = renderedCount();
    expect(before).toBeGreaterThan(20);
    rowReads = 0;
    // Well inside the rendered rows: nothing new to render.
    scrollTo(5 * ROW_PX);
    expect(rowReads).toBe(1);
    expect(renderedCount()).toBe(before);
    // Near their edge: the next rows are rendered, still with a few reads, not one a row.
    rowReads = 0;
    scrollTo(20 * ROW_PX);
    expect(renderedCount()).toBeGreaterThan(before / 2);
    expect(rowReads).toBeLessThanOrEqual(4);
    await act(async () => {});
  });

  it('the rows a scroll comes to are rendered inside its event: the frame that shows them has them', async () => {
    render(<List />);
    const far = 60;
    expect(rendered(far)).toBe(false);
    // The view leaves the rendered rows altogether, as a drag of the scroll bar does.
    scrollTo(far * ROW_PX);
    expect(rendered(far)).toBe(true);
    expect(rendered(far + Math.ceil(VIEW_PX / ROW_PX))).toBe(true);
    await act(async () => {});
  });

  it('a page landing above the view adds only what the view shows; the rest comes with the next scroll', async () => {
    const page = ALL_KEYS.slice(0, 50);
    const { rerender } = render(<List keys={page} />);
    // At the top of the loaded rows, as the prefetch leaves the view while a page is on its way.
    const top = 50 * ROW_PX - VIEW_PX;
    scrollTo(top);
    await act(async () => {});
    expect(rendered(49)).toBe(true);
    rerender(<List keys={ALL_KEYS.slice(0, 100)} />);
    await act(async () => {});
    expect(rendered(50)).toBe(false);
    scrollTo(top + ROW_PX);
    expect(rendered(50)).toBe(true);
    // One step of rows beyond those the view shows, not the whole reach at once.
    const step = (WINDOW_STEPS.overscan - WINDOW_STEPS.keep) / ROW_PX;
    const shownTop = Math.ceil((top + ROW_PX + VIEW_PX) / ROW_PX);
    expect(rendered(shownTop + step + 1)).toBe(false);
    await act(async () => {});
  });
});
