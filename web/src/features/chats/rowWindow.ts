// A long list of rows of one height renders only the rows in or near its scroller's view: a
// thousand chats would otherwise cost seconds to lay out and every frame of a scroll.
import { useEffect, useState, type CSSProperties, type RefObject } from 'react';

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

export interface RowLayout {
  /** From the top of one row to the top of the next, px. */
  pitch: number;
  /** Rows rendered beyond either edge of the view, at least. */
  overscan: number;
  /** The range's edges move in steps of this many rows, so a scroll by less re-renders nothing. */
  step: number;
}

/**
 * The rows a view shows, with at least `overscan` more on either side, within the list's `count`.
 * The edges lie on multiples of `step` (before the overscan is added).
 */
export function rowRange(view: ViewOfList, count: number, layout: RowLayout): RowRange {
  const { pitch, overscan, step } = layout;
  const firstShown = Math.floor(view.top / pitch);
  const endShown = Math.ceil((view.top + view.height) / pitch);
  const first = Math.floor(firstShown / step) * step - overscan;
  const last = Math.ceil(endShown / step) * step + overscan;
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
  count: number,
  layout: RowLayout,
): RowRange {
  const { pitch, overscan, step } = layout;
  const [range, setRange] = useState<RowRange>(() =>
    rowRange({ top: 0, height: window.innerHeight }, count, layout),
  );
  useEffect(() => {
    const area = scroller.current;
    const rows = list.current;
    if (!area || !rows) return;
    const update = () => {
      const next = rowRange(viewOf(area, rows), count, { pitch, overscan, step });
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
  }, [scroller, list, count, pitch, overscan, step]);
  return range;
}

/** The height of a list of `count` rows of `height` at `pitch`: no space below the last row. */
export function listHeight(count: number, pitch: number, height: number): number {
  return count === 0 ? 0 : count * pitch - (pitch - height);
}

/**
 * A row's place in its list, as a transform: a row whose place changes (the order changed) can
 * glide there with a transition, while a row that only mounts, as a scroll brings it in, shows at
 * once.
 */
export function rowPlace(index: number, pitch: number, height: number): CSSProperties {
  return { transform: `translateY(${index * pitch}px)`, height };
}
