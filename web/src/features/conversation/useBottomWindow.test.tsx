// @vitest-environment happy-dom
import { act, cleanup, render } from '@testing-library/react';
import { useLayoutEffect, useRef } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useBottomWindow } from './useBottomWindow';

const ROW_PX = 64;
const VIEW_PX = 800;
const KEYS = Array.from({ length: 300 }, (_, index) => `row-${index}`);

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

function List({ onFirstCommit }: { onFirstCommit?: (rows: number) => void }) {
  const scroller = useRef<HTMLDivElement>(null);
  const { indices, edge, observe, onScroll } = useBottomWindow(scroller, KEYS, []);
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
    expect(renderedCount()).toBeGreaterThan(20);
    rowReads = 0;
    scrollTo(20 * ROW_PX);
    expect(rowReads).toBe(1);
    await act(async () => {});
  });

  it('the rows a scroll needs are rendered after its event, not inside it', async () => {
    render(<List />);
    const far = 60;
    expect(rendered(far)).toBe(false);
    scrollTo(far * ROW_PX);
    expect(rendered(far)).toBe(false);
    await vi.waitFor(() => expect(rendered(far)).toBe(true));
  });
});
