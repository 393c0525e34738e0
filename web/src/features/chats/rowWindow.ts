// A long list of rows of one height renders only the rows in or near its scroller's view: a
// thousand chats would otherwise cost seconds to lay out and every frame of a scroll.
import { useEffect, useState, type RefObject } from 'react';

export interface RowRange {
  /** The first row to render. */
  start: number;
  /** One past the last row to render. */
  end: number;
}

export interface ViewOfList {
  /** How far the view's top lies below the list's top, px (negative above it). */
  top: number;
  height: number;
}

/** The rows a view shows, with `overscan` more on either side, within the list's `count`. */
export function rowRange(
  view: ViewOfList,
  pitch: number,
  count: number,
  overscan: number,
): RowRange {
  const first = Math.floor(view.top / pitch) - overscan;
  const last = Math.ceil((view.top + view.height) / pitch) + overscan;
  const start = Math.min(Math.max(first, 0), count);
  return { start, end: Math.min(Math.max(last, start), count) };
}

/** The rows to render: the range, and each kept row (the focused one and its neighbours). */
export function rowsToRender(range: RowRange, kept: readonly number[], count: number): number[] {
  const rows = new Set<number>();
  for (let index = range.start; index < Math.min(range.end, count); index += 1) rows.add(index);
  for (const index of kept) if (index >= 0 && index < count) rows.add(index);
  return [...rows].sort((a, b) => a - b);
}

/** The part of the list in `scroller`'s view; before the scroller is laid out, the window's. */
function viewOf(scroller: HTMLElement, list: HTMLElement): ViewOfList {
  const height = scroller.clientHeight || window.innerHeight;
  const offset = list.getBoundingClientRect().top - scroller.getBoundingClientRect().top;
  return { top: -offset, height };
}

/**
 * Follows the scroller's scroll position and size; re-renders only when the rows to render
 * change, not on every scroll event.
 */
export function useRowWindow(
  scroller: RefObject<HTMLElement | null>,
  list: RefObject<HTMLElement | null>,
  pitch: number,
  count: number,
  overscan: number,
): RowRange {
  const [range, setRange] = useState<RowRange>(() =>
    rowRange({ top: 0, height: window.innerHeight }, pitch, count, overscan),
  );
  useEffect(() => {
    const area = scroller.current;
    const rows = list.current;
    if (!area || !rows) return;
    const update = () => {
      const next = rowRange(viewOf(area, rows), pitch, count, overscan);
      setRange((current) =>
        current.start === next.start && current.end === next.end ? current : next,
      );
    };
    update();
    area.addEventListener('scroll', update, { passive: true });
    const resized = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(update);
    resized?.observe(area);
    return () => {
      area.removeEventListener('scroll', update);
      resized?.disconnect();
    };
  }, [scroller, list, pitch, count, overscan]);
  return range;
}
