// Renders only the rows of a bottom-up scroller (flex column-reverse, scroll position 0 at the
// bottom) that stand in or near its view. Rendered rows are measured as they lay out; the others
// keep an estimated space. When rows below the view change height (measured for the first time,
// a page of estimates refined, a new message), the row the reader looks at is kept where it
// stands; at the very bottom the scroller itself keeps the newest row in view.
import {
  startTransition,
  useCallback,
  useLayoutEffect,
  useRef,
  useState,
  type RefObject,
} from 'react';
import { rowsToRender, type RowRange } from '../chats/rowWindow';
import {
  bottomOffsets,
  estimatedHeight,
  gapsAround,
  nextRange,
  rowsInView,
  type BottomView,
  type Gaps,
  type WindowSteps,
} from './heightWindow';

/** Rows are rendered 2000 px beyond the view on either side, and the next ones once the view
 * comes within 800 px of their edge: a steady scroll mounts some 1200 px of rows at a time, and a
 * fast wheel or a drag finds rows already there while they are on their way. */
export const WINDOW_STEPS: WindowSteps = { overscan: 2000, keep: 800 };
/** A row's height before any row of the list has been measured. */
const FIRST_ESTIMATE_PX = 64;

export interface BottomWindow {
  /** The row indices to render, ascending (newest first). */
  indices: number[];
  gaps: Gaps;
  /** A ref for the element standing below the newest rendered row (its height `gaps.before[0]`):
   * its lower edge is the rows' bottom edge. */
  edge: RefObject<HTMLDivElement | null>;
  /** Each rendered row's element, by its key. */
  observe: (key: string, element: HTMLElement | null) => void;
  /** The element of a rendered row. */
  element: (key: string) => HTMLElement | undefined;
  /** To be called on each scroll event. */
  onScroll: () => void;
  /** Keeps `key`'s row where it stands through the next changes (a jump's target). */
  anchorTo: (key: string) => void;
  /** Lets the rows below move the view until it reaches the bottom or the reader scrolls (a
   * smooth scroll to the bottom, which a kept anchor would stop). */
  release: () => void;
}

interface Anchor {
  key: string;
  /** The row's top in the scroller's content (its visual top plus the scroll position). */
  top: number;
}

export function useBottomWindow(
  scroller: RefObject<HTMLElement | null>,
  keys: readonly string[],
  kept: readonly string[],
): BottomWindow {
  const heights = useRef(new Map<string, number>());
  const elements = useRef(new Map<string, HTMLElement>());
  const edge = useRef<HTMLDivElement>(null);
  const anchor = useRef<Anchor | null>(null);
  const released = useRef(false);
  /** Set once rows have been rendered. */
  const primed = useRef(false);
  const [view, setView] = useState<BottomView>(() => ({ from: 0, height: window.innerHeight }));

  // The estimate follows the measurements at each render; between renders the rendered rows
  // are real and the gaps keep what they had.
  const estimate = estimatedHeight(heights.current.values(), FIRST_ESTIMATE_PX);
  const offsetsOf = (rows: readonly string[], guess: number) =>
    bottomOffsets(rows.map((key) => heights.current.get(key) ?? guess));
  const offsets = offsetsOf(keys, estimate);
  // The first rows render without the rows around them: the first page paints with what it shows.
  const range = rowsInView(offsets, view, primed.current ? WINDOW_STEPS.overscan : 0);
  const keptIndices = kept.map((key) => keys.indexOf(key));
  const indices = rowsToRender(range, keptIndices, keys.length);
  const gaps = gapsAround(offsets, indices);
  const latest = useRef({ keys, estimate, range });
  latest.current = { keys, estimate, range };
  /** The rows a scroll asked for that have not been rendered yet. */
  const pending = useRef<RowRange | null>(null);

  const contentTop = (element: HTMLElement, area: HTMLElement) =>
    element.getBoundingClientRect().top - area.getBoundingClientRect().top + area.scrollTop;

  /** What the view shows, read from the layout in one go: where it stands over the rows, and
   * the row across its middle (one hit test, not a box per rendered row). */
  const readView = useCallback((): { view: BottomView; middle: Anchor | null } | null => {
    const area = scroller.current;
    const bottom = edge.current;
    if (!area || !bottom || area.clientHeight === 0) return null;
    const box = area.getBoundingClientRect();
    const height = area.clientHeight;
    const view = { from: bottom.getBoundingClientRect().bottom - (box.top + height), height };
    const hit = document.elementFromPoint?.(box.left + box.width / 2, box.top + height / 2);
    const row = hit?.closest<HTMLElement>('[data-row-key]');
    const key = row?.dataset.rowKey;
    const middle =
      row && key !== undefined && elements.current.get(key) === row
        ? { key, top: row.getBoundingClientRect().top - box.top + area.scrollTop }
        : null;
    return { view, middle };
  }, [scroller]);

  /** Scrolls by as much as the anchor row moved in the content since it was last seen; then the
   * row now across the middle becomes the anchor (a long scroll leaves the old one unrendered). */
  const restore = useCallback(() => {
    const area = scroller.current;
    const held = anchor.current;
    if (!area || released.current) return;
    const element = held && elements.current.get(held.key);
    if (held && element) {
      const moved = contentTop(element, area) - held.top;
      // At the very bottom the newest row stays in view: nothing to keep.
      if (area.scrollTop < -0.5 && Math.abs(moved) >= 0.5) area.scrollTop += moved;
    }
    const read = readView();
    anchor.current =
      read?.middle ?? (held && element ? { key: held.key, top: contentTop(element, area) } : null);
  }, [scroller, readView]);

  /** Renders the rows a new view (or new measurements) need. Rows the view shows already are
   * rendered at once; the rows around them come as a transition, which React renders in slices
   * between frames, so neither a scroll nor the first page waits for them. */
  const follow = useCallback((next: BottomView | null) => {
    if (!next) return;
    const { keys: rows, estimate: guess, range: shown } = latest.current;
    const offsets = offsetsOf(rows, guess);
    const range = nextRange(offsets, next, pending.current ?? shown, WINDOW_STEPS);
    if (!range) return;
    const visible = rowsInView(offsets, next, 0);
    if (shown.start > visible.start || shown.end < visible.end) {
      setView(next);
      return;
    }
    pending.current = range;
    startTransition(() => setView(next));
  }, []);

  const onScroll = useCallback(() => {
    if ((scroller.current?.scrollTop ?? 0) > -1) released.current = false;
    const read = readView();
    if (!read) return;
    if (read.middle) anchor.current = read.middle;
    follow(read.view);
  }, [scroller, readView, follow]);

  // After every change of the rows: the anchor is kept, then the view may need other rows.
  useLayoutEffect(() => {
    pending.current = null;
    if (keys.length > 0) primed.current = true;
    restore();
    follow(readView()?.view ?? null);
  });

  const observer = useRef<ResizeObserver | null>(null);
  useLayoutEffect(() => {
    if (typeof ResizeObserver === 'undefined') return;
    const measured = new ResizeObserver((entries) => {
      let changed = false;
      for (const entry of entries) {
        const target = entry.target as HTMLElement;
        const key = target.dataset.rowKey;
        if (key === undefined || !target.isConnected) continue;
        const height = entry.borderBoxSize?.[0]?.blockSize ?? target.getBoundingClientRect().height;
        if (Math.abs((heights.current.get(key) ?? -1) - height) < 0.5) continue;
        heights.current.set(key, height);
        changed = true;
      }
      if (!changed) return;
      restore();
      follow(readView()?.view ?? null);
    });
    observer.current = measured;
    for (const element of elements.current.values()) measured.observe(element);
    const area = scroller.current;
    const resized = new ResizeObserver(() => follow(readView()?.view ?? null));
    // The reader's own scrolling ends a release.
    const hold = () => {
      released.current = false;
    };
    const input = ['wheel', 'pointerdown', 'keydown', 'touchstart'] as const;
    if (area) {
      resized.observe(area);
      for (const type of input) area.addEventListener(type, hold, { passive: true });
    }
    return () => {
      measured.disconnect();
      resized.disconnect();
      if (area) for (const type of input) area.removeEventListener(type, hold);
      observer.current = null;
    };
  }, [scroller, restore, follow, readView]);

  const observe = useCallback((key: string, element: HTMLElement | null) => {
    const previous = elements.current.get(key);
    if (previous === element) return;
    if (previous) observer.current?.unobserve(previous);
    if (element) {
      element.dataset.rowKey = key;
      elements.current.set(key, element);
      observer.current?.observe(element);
    } else {
      elements.current.delete(key);
    }
  }, []);

  const element = useCallback((key: string) => elements.current.get(key), []);

  const anchorTo = useCallback(
    (key: string) => {
      const area = scroller.current;
      const target = elements.current.get(key);
      released.current = false;
      if (area && target) anchor.current = { key, top: contentTop(target, area) };
    },
    [scroller],
  );

  const release = useCallback(() => {
    released.current = true;
  }, []);

  return { indices, gaps, edge, observe, element, onScroll, anchorTo, release };
}
