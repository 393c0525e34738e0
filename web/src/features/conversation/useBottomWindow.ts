// Renders only the rows of a bottom-up scroller (flex column-reverse, scroll position 0 at the
// bottom) that stand in or near its view. Rendered rows are measured as they lay out; the others
// keep an estimated space. When rows below the view change height (measured for the first time,
// a page of estimates refined, a new message), the row the reader looks at is kept where it
// stands; at the very bottom the scroller itself keeps the newest row in view.
import { flushSync } from 'react-dom';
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
  covers,
  gapsAround,
  nextRange,
  RowHeights,
  rowAt,
  rowsInView,
  stepWindow,
  windowRange,
  windowSpan,
  type BottomView,
  type RowWindow,
  type Gaps,
  type WindowSteps,
} from './heightWindow';

/** Rows are rendered 2400 px beyond the view on either side, and the next ones once the view
 * comes within 1200 px of their edge: a steady scroll mounts some 1200 px of rows every few
 * frames, and the frames between move painted rows only. */
export const WINDOW_STEPS: WindowSteps = { overscan: 2400, keep: 1200 };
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
  const book = useRef(new RowHeights(FIRST_ESTIMATE_PX));
  const elements = useRef(new Map<string, HTMLElement>());
  const edge = useRef<HTMLDivElement>(null);
  const anchor = useRef<Anchor | null>(null);
  const released = useRef(false);
  /** Set once rows have been rendered. */
  const primed = useRef(false);
  // The view the rows are chosen for, and how far beyond it they reach: the first rows reach
  // nothing beyond what the view shows, so the first page paints with what it shows.
  const [shown, setShown] = useState<RowWindow>(() => ({
    view: { from: 0, height: window.innerHeight },
    reach: 0,
    held: null,
  }));

  // Between renders the rendered rows are real and the gaps keep what they had.
  const offsets = book.current.offsets(keys);
  const range = windowRange(offsets, shown);
  const keptIndices = kept.map((key) => keys.indexOf(key));
  const indices = rowsToRender(range, keptIndices, keys.length);
  const gaps = gapsAround(offsets, indices);
  /** The rows of the last commit: a render that has not committed (the first page's transition
   * on its way) has rendered nothing yet. */
  const latest = useRef({ keys, range });
  /** The rows the first page's transition brings that have not been rendered yet. */
  const pending = useRef<RowRange | null>(null);

  const contentTop = (element: HTMLElement, area: HTMLElement) =>
    element.getBoundingClientRect().top - area.getBoundingClientRect().top + area.scrollTop;

  /** What the view shows, read from the layout in one go: where it stands over the rows, and
   * the row across its middle, found in the rows' offsets (a box read of that row alone, no hit
   * test, which would bring the whole page's layout up to date). */
  const readView = useCallback((): { view: BottomView; middle: Anchor | null } | null => {
    const area = scroller.current;
    const bottom = edge.current;
    if (!area || !bottom || area.clientHeight === 0) return null;
    const box = area.getBoundingClientRect();
    const height = area.clientHeight;
    const view = { from: bottom.getBoundingClientRect().bottom - (box.top + height), height };
    const rows = latest.current.keys;
    const key = rows[rowAt(book.current.offsets(rows), view.from + height / 2)];
    const row = key === undefined ? undefined : elements.current.get(key);
    const middle =
      row && key !== undefined
        ? { key, top: row.getBoundingClientRect().top - box.top + area.scrollTop }
        : null;
    return { view, middle };
  }, [scroller]);

  /** Scrolls by as much as the anchor row moved in the content since it was last seen; then the
   * row now across the middle becomes the anchor (a long scroll leaves the old one unrendered).
   * Answers what the view shows then. */
  const restore = useCallback(() => {
    const area = scroller.current;
    const held = anchor.current;
    if (!area || released.current) return readView();
    const element = held && elements.current.get(held.key);
    if (held && element) {
      const moved = contentTop(element, area) - held.top;
      // At the very bottom the newest row stays in view: nothing to keep.
      if (area.scrollTop < -0.5 && Math.abs(moved) >= 0.5) area.scrollTop += moved;
    }
    const read = readView();
    anchor.current =
      read?.middle ?? (held && element ? { key: held.key, top: contentTop(element, area) } : null);
    return read;
  }, [scroller, readView]);

  /** Renders the rows a new view (or new measurements) need, once the view comes within `keep`
   * of the rendered rows' edge. Inside a scroll or a resize they render at once, in the frame
   * that shows them, one step at a time. After a commit (a page landed above the view) the rows
   * the view shows are there before the paint and the others come with the next scroll; for the
   * first page as a transition, which React renders in slices between frames. */
  const follow = useCallback((next: BottomView | null, when: 'event' | 'commit' | 'first') => {
    if (!next) return;
    const { keys: rows, range: rendered } = latest.current;
    const offsets = book.current.offsets(rows);
    // A scroll's step stands over the first page's transition: only what has rendered counts.
    const current = when === 'event' ? rendered : (pending.current ?? rendered);
    const range = nextRange(offsets, next, current, WINDOW_STEPS);
    if (!range) return;
    if (when === 'event') {
      pending.current = null;
      const span = { low: offsets[rendered.start] ?? 0, high: offsets[rendered.end] ?? 0 };
      const step = stepWindow(next, span, offsets[rows.length] ?? 0, WINDOW_STEPS);
      flushSync(() => setShown(step));
      return;
    }
    if (!covers(rendered, rowsInView(offsets, next, 0))) {
      setShown((current) => ({ view: next, reach: 0, held: windowSpan(current) }));
    }
    if (when === 'first') {
      pending.current = range;
      startTransition(() => setShown({ view: next, reach: WINDOW_STEPS.overscan, held: null }));
    }
  }, []);

  const onScroll = useCallback(() => {
    if ((scroller.current?.scrollTop ?? 0) > -1) released.current = false;
    const read = readView();
    if (!read) return;
    if (read.middle) anchor.current = read.middle;
    follow(read.view, 'event');
  }, [scroller, readView, follow]);

  // After every change of the rows: the anchor is kept, then the view may need other rows.
  useLayoutEffect(() => {
    latest.current = { keys, range };
    // Rows on their way stay so until a commit has rendered them.
    if (pending.current && covers(range, pending.current)) pending.current = null;
    const first = !primed.current;
    if (keys.length > 0) primed.current = true;
    follow(restore()?.view ?? null, first ? 'first' : 'commit');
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
        if (book.current.set(key, height)) changed = true;
      }
      if (!changed) return;
      follow(restore()?.view ?? null, 'event');
    });
    observer.current = measured;
    for (const element of elements.current.values()) measured.observe(element);
    const area = scroller.current;
    const resized = new ResizeObserver(() => follow(readView()?.view ?? null, 'event'));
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
