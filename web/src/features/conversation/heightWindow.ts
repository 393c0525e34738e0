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

/** The mean of the measured heights, or `fallback` before any row was measured. */
export function estimatedHeight(measured: Iterable<number>, fallback: number): number {
  let count = 0;
  let sum = 0;
  for (const height of measured) {
    count += 1;
    sum += height;
  }
  return count === 0 ? fallback : sum / count;
}

/** How far the rendered rows reach beyond the view, and how close the view may come to their
 * edge before the next rows are rendered: each change mounts about `overscan - keep` px of rows. */
export interface WindowSteps {
  overscan: number;
  keep: number;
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
  if (current && current.start <= needed.start && current.end >= needed.end) return null;
  return rowsInView(offsets, view, steps.overscan);
}
