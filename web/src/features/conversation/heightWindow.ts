// Which rows of a bottom-up list of rows of differing heights to render, and the space the others
// keep: heights come from measuring rendered rows, an estimate stands in for the rest. Positions
// count upward from the bottom edge of the newest row (row 0).
import type { RowRange } from '../chats/rowWindow';

/** The part of the rows the view shows: from `from` px above their bottom edge, `height` px up. */
export interface BottomView {
  from: number;
  height: number;
}

/** `offsets[i]` is how far above the bottom edge row i starts; `offsets[n]` is the total. */
export function bottomOffsets(heights: readonly number[]): number[] {
  const offsets = [0];
  let total = 0;
  for (const height of heights) {
    total += height;
    offsets.push(total);
  }
  return offsets;
}

/** The first row whose top lies above `y` (rows.length when none does). */
function firstEndingAbove(offsets: readonly number[], y: number): number {
  let low = 0;
  let high = offsets.length - 1;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (offsets[middle + 1]! > y) high = middle;
    else low = middle + 1;
  }
  return low;
}

/** The row standing across `y` px above the bottom edge, or -1 outside the rows. */
export function rowAt(offsets: readonly number[], y: number): number {
  const count = offsets.length - 1;
  if (count <= 0 || y < 0 || y >= offsets[count]!) return -1;
  return firstEndingAbove(offsets, y);
}

/** The rows that overlap the view widened by `overscan` px on both sides. */
export function rowsInView(
  offsets: readonly number[],
  view: BottomView,
  overscan: number,
): RowRange {
  const count = offsets.length - 1;
  const low = view.from - overscan;
  const high = view.from + view.height + overscan;
  if (count === 0 || high <= 0) return { start: 0, end: 0 };
  const start = firstEndingAbove(offsets, low);
  let end = start;
  while (end < count && offsets[end]! < high) end += 1;
  return { start, end };
}

export interface Gaps {
  /** For each rendered row, the space of the unrendered rows between it and the next newer
   * rendered row (or the bottom edge). */
  before: number[];
  /** The space of the unrendered rows above the oldest rendered one. */
  after: number;
}

/** The space that stands for the rows between the rendered ones (`indices`, ascending). */
export function gapsAround(offsets: readonly number[], indices: readonly number[]): Gaps {
  const total = offsets[offsets.length - 1] ?? 0;
  const before: number[] = [];
  let reached = 0;
  for (const index of indices) {
    before.push(offsets[index]! - offsets[reached]!);
    reached = index + 1;
  }
  return { before, after: total - (offsets[reached] ?? total) };
}

/** The measured heights of rows by key, with their mean standing in for the rows not measured
 * yet. The offsets of a list of keys are worked out again only when the keys or a height change:
 * a scroll that renders no new row costs no walk over the whole history. */
export class RowHeights {
  private readonly measured = new Map<string, number>();
  private sum = 0;
  private version = 0;
  private last: { keys: readonly string[]; version: number; offsets: number[] } | null = null;

  /** `fallback`: the estimate before any row was measured. */
  constructor(private readonly fallback: number) {}

  /** Records a row's height; answers whether it differs from the one known by half a pixel. */
  set(key: string, height: number): boolean {
    const known = this.measured.get(key);
    if (known !== undefined && Math.abs(known - height) < 0.5) return false;
    this.sum += height - (known ?? 0);
    this.measured.set(key, height);
    this.version += 1;
    return true;
  }

  /** The mean of the measured heights. */
  get estimate(): number {
    return this.measured.size === 0 ? this.fallback : this.sum / this.measured.size;
  }

  offsets(keys: readonly string[]): number[] {
    const last = this.last;
    if (last && last.keys === keys && last.version === this.version) return last.offsets;
    const guess = this.estimate;
    const offsets = bottomOffsets(keys.map((key) => this.measured.get(key) ?? guess));
    this.last = { keys, version: this.version, offsets };
    return offsets;
  }
}

/** How far the rendered rows reach beyond the view, and how close the view may come to their
 * edge before the next rows are rendered: each change mounts about `overscan - keep` px of rows. */
export interface WindowSteps {
  overscan: number;
  keep: number;
}

/** Whether the rows of `range` are all among those of `current`. */
export function covers(current: RowRange, range: RowRange): boolean {
  return range.start >= range.end || (current.start <= range.start && current.end >= range.end);
}

/** Where the rows are chosen: those within `reach` px of `view`, and where they meet the span
 * `held` (px above the bottom edge, the rows of the windows it replaced) those too, so rows
 * rendered in a hurry add to the rendered ones instead of taking their place. */
export interface RowWindow {
  view: BottomView;
  reach: number;
  held: Span | null;
}

export interface Span {
  low: number;
  high: number;
}

const meet = (a: Span, b: Span) => a.low <= b.high && a.high >= b.low;

/** The span of positions whose rows `window` renders. */
export function windowSpan(window: RowWindow): Span {
  const own = {
    low: window.view.from - window.reach,
    high: window.view.from + window.view.height + window.reach,
  };
  const { held } = window;
  if (!held || !meet(own, held)) return own;
  return { low: Math.min(own.low, held.low), high: Math.max(own.high, held.high) };
}

export function windowRange(offsets: readonly number[], window: RowWindow): RowRange {
  const { low, high } = windowSpan(window);
  return rowsInView(offsets, { from: low, height: high - low }, 0);
}

/** The rows to render for `view`, or null while `current` (the rendered rows, or rows already on
 * their way) still reaches `steps.keep` px beyond it on both sides. */
export function nextRange(
  offsets: readonly number[],
  view: BottomView,
  current: RowRange | null,
  steps: WindowSteps,
): RowRange | null {
  const needed = rowsInView(offsets, view, steps.keep);
  if (current && covers(current, needed)) return null;
  return rowsInView(offsets, view, steps.overscan);
}

/** Where a scroll moves the window: the rows within `overscan` of the view, but at most one step
 * (`overscan - keep` px) beyond what the rendered rows (`rendered`, a span of positions) reach
 * ahead of it, so a step after a page landed above mounts no more than a steady one; rendered rows
 * stay while within `overscan` of the view. `total` is the height of all rows: no side beyond it
 * needs rows. */
export function stepWindow(
  view: BottomView,
  rendered: Span,
  total: number,
  steps: WindowSteps,
): RowWindow {
  const top = view.from + view.height;
  const up = rendered.high >= total ? steps.overscan : rendered.high - top;
  const down = rendered.low <= 0 ? steps.overscan : view.from - rendered.low;
  const ahead = Math.max(0, Math.min(up, down));
  const reach = Math.min(steps.overscan, ahead + steps.overscan - steps.keep);
  const low = Math.max(rendered.low, view.from - steps.overscan);
  const high = Math.min(rendered.high, top + steps.overscan);
  return { view, reach, held: low < high ? { low, high } : null };
}
