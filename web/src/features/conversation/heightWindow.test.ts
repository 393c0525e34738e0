import { describe, expect, it } from 'vitest';
import { bottomOffsets, estimatedHeight, gapsAround, nextRange, rowsInView } from './heightWindow';
import { WINDOW_STEPS } from './useBottomWindow';

describe('bottomOffsets', () => {
  it.each([
    ['no rows', [], [0]],
    ['rows of differing heights, from the bottom up', [40, 100, 60], [0, 40, 140, 200]],
  ])('%s', (_name, heights, expected) => {
    expect(bottomOffsets(heights)).toEqual(expected);
  });
});

describe('rowsInView', () => {
  // Five rows from the bottom up: 0–40, 40–140, 140–200, 200–500, 500–520.
  const offsets = bottomOffsets([40, 100, 60, 300, 20]);
  it.each([
    ['at the bottom, the view over the first two', 0, 100, 0, { start: 0, end: 2 }],
    ['a view ending on a row’s bottom edge leaves that row out', 0, 140, 0, { start: 0, end: 2 }],
    ['overscan reaches one more row each way', 150, 30, 30, { start: 1, end: 4 }],
    ['inside one tall row', 250, 100, 0, { start: 3, end: 4 }],
    ['above the oldest row', 700, 100, 50, { start: 5, end: 5 }],
    ['overscan below the bottom edge clamps at row 0', 10, 20, 500, { start: 0, end: 5 }],
    ['a view below the bottom edge', -300, 100, 0, { start: 0, end: 0 }],
  ])('%s', (_name, from, height, overscan, expected) => {
    expect(rowsInView(offsets, { from, height }, overscan)).toEqual(expected);
  });

  it('finds nothing in an empty list', () => {
    expect(rowsInView(bottomOffsets([]), { from: 0, height: 800 }, 400)).toEqual({
      start: 0,
      end: 0,
    });
  });
});

describe('gapsAround', () => {
  const offsets = bottomOffsets([40, 100, 60, 300, 20]);
  it.each([
    ['all rendered: no gaps', [0, 1, 2, 3, 4], { before: [0, 0, 0, 0, 0], after: 0 }],
    ['a run in the middle', [1, 2], { before: [40, 0], after: 320 }],
    ['a kept row far from the run', [0, 3], { before: [0, 160], after: 20 }],
    ['nothing rendered: all one gap', [], { before: [], after: 520 }],
  ])('%s', (_name, indices, expected) => {
    expect(gapsAround(offsets, indices)).toEqual(expected);
  });
});

describe('estimatedHeight', () => {
  it.each([
    ['the fallback before anything is measured', [], 72],
    ['the mean of what was measured', [40, 100, 60], 200 / 3],
  ])('%s', (_name, measured, expected) => {
    expect(estimatedHeight(measured, 72)).toBeCloseTo(expected);
  });
});

describe('nextRange', () => {
  const steps = { overscan: 300, keep: 100 };
  // Twenty rows of 50 px: row i spans i·50 to (i + 1)·50 above the bottom edge.
  const offsets = bottomOffsets(Array.from({ length: 20 }, () => 50));
  it.each([
    ['nothing rendered yet: the view and its overscan', 0, null, { start: 0, end: 14 }],
    [
      'the rendered rows still reach the keep margin: nothing new',
      200,
      { start: 0, end: 14 },
      null,
    ],
    [
      'the view came within the margin of their edge',
      350,
      { start: 0, end: 14 },
      { start: 1, end: 20 },
    ],
    ['rows already on their way count as there', 350, { start: 1, end: 20 }, null],
  ])('%s', (_name, from, current, expected) => {
    expect(nextRange(offsets, { from, height: 400 }, current, steps)).toEqual(expected);
  });

  it.each([100, 400])(
    'a steady scroll of %i px a frame renders in a few batches of 1200 px or more that keep ahead of the view',
    (step) => {
      const rows = bottomOffsets(Array.from({ length: 2000 }, () => 50));
      const total = rows.at(-1)!;
      const height = 800;
      let current = nextRange(rows, { from: 0, height }, null, WINDOW_STEPS)!;
      const batches: number[] = [];
      for (let from = step; from + height <= total; from += step) {
        const next = nextRange(rows, { from, height }, current, WINDOW_STEPS);
        if (next) {
          batches.push(next.end - current.end);
          current = next;
        }
        // A batch that lands a frame late still covers what the next frame shows.
        expect(rowsInView(rows, { from: from + step, height }, 0).end).toBeLessThanOrEqual(
          current.end,
        );
      }
      expect(batches.length).toBeLessThanOrEqual(total / 1200);
      expect(Math.min(...batches.slice(0, -1))).toBeGreaterThanOrEqual(1200 / 50);
    },
  );
});
