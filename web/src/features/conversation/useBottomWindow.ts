// Renders only the rows of a bottom-up scroller (flex column-reverse, scroll position 0 at the
// bottom) that stand in or near its view. Rendered rows are measured as they lay out; the others
// keep an estimated space. When rows below the view change height (measured for the first time,
// a page of estimates refined, a new message), the row the reader looks at is kept where it
// stands; at the very bottom the scroller itself keeps the newest row in view.
import { useCallback, useLayoutEffect, useRef, useState, type RefObject } from 'react';
import { flushSync } from 'react-dom';
import { rowsToRender } from '../chats/rowWindow';
import {
  bottomOffsets,
  estimatedHeight,
  gapsAround,
  rowsInView,
  type BottomView,
  type Gaps,
} from './heightWindow';

/** Rendered beyond the view on either side: a fast wheel or a drag finds rows already there. */
const OVERSCAN_PX = 1200;
/** The rendered rows change only once the view comes this close to their edge: a scroll renders
 * rows in steps of several hundred px rather than a few every frame. */
const KEEP_PX = 400;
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
  const [view, setView] = useState<BottomView>(() => ({ from: 0, height: window.innerHeight }));

  // The estimate follows the measurements at each render; between renders the rendered rows
  // are real and the gaps keep what they had.
  const estimate = estimatedHeight(heights.current.values(), FIRST_ESTIMATE_PX);
  const offsetsOf = (rows: readonly string[], guess: number) =>
    bottomOffsets(rows.map((key) => heights.current.get(key) ?? guess));
  const offsets = offsetsOf(keys, estimate);
  const range = rowsInView(offsets, view, OVERSCAN_PX);
  const keptIndices = kept.map((key) => keys.indexOf(key));
  const indices = rowsToRender(range, keptIndices, keys.length);
  const gaps = gapsAround(offsets, indices);
  const latest = useRef({ keys, estimate, range });
  latest.current = { keys, estimate, range };

  const contentTop = (element: HTMLElement, area: HTMLElement) =>
    element.getBoundingClientRect().top - area.getBoundingClientRect().top + area.scrollTop;

  /** The row across the view's middle (or the nearest to it) becomes the anchor. */
  const pickAnchor = useCallback(() => {
    const area = scroller.current;
    if (!area) return;
    const box = area.getBoundingClientRect();
    const middle = box.top + area.clientHeight / 2;
    let best: { key: string; distance: number; element: HTMLElement } | null = null;
    for (const [key, element] of elements.current) {
      const rect = element.getBoundingClientRect();
      const distance = rect.top > middle ? rect.top - middle : Math.max(0, middle - rect.bottom);
      if (!best || distance < best.distance) best = { key, distance, element };
      if (distance === 0) break;
    }
    anchor.current = best ? { key: best.key, top: contentTop(best.element, area) } : null;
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
    pickAnchor();
  }, [scroller, pickAnchor]);

  const viewOf = useCallback((): BottomView | null => {
    const area = scroller.current;
    const bottom = edge.current;
    if (!area || !bottom || area.clientHeight === 0) return null;
    const viewBottom = area.getBoundingClientRect().top + area.clientHeight;
    return { from: bottom.getBoundingClientRect().bottom - viewBottom, height: area.clientHeight };
  }, [scroller]);

  /** Renders the rows a new view (or new measurements) need before the frame is painted. */
  const follow = useCallback(
    (sync: boolean) => {
      const next = viewOf();
      if (!next) return;
      const { keys: rows, estimate: guess, range: shown } = latest.current;
      const needed = rowsInView(offsetsOf(rows, guess), next, KEEP_PX);
      if (shown.start <= needed.start && shown.end >= needed.end) return;
      if (sync) flushSync(() => setView(next));
      else setView(next);
    },
    [viewOf],
  );

  const onScroll = useCallback(() => {
    if ((scroller.current?.scrollTop ?? 0) > -1) released.current = false;
    pickAnchor();
    follow(true);
  }, [scroller, pickAnchor, follow]);

  // After every change of the rows: the anchor is kept, then the view may need other rows.
  useLayoutEffect(() => {
    restore();
    follow(false);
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
      follow(false);
    });
    observer.current = measured;
    for (const element of elements.current.values()) measured.observe(element);
    const area = scroller.current;
    const resized = new ResizeObserver(() => follow(false));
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
  }, [scroller, restore, follow]);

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
