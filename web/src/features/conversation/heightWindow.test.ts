import { describe, expect, it } from 'vitest';
import {
  bottomOffsets,
  covers,
  gapsAround,
  nextRange,
  rowAt,
  RowHeights,
  rowsInView,
  stepWindow,
  windowRange,
} from './heightWindow';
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

describe('RowHeights', () => {
  it.each([
    ['the fallback before anything is measured', [], 72],
    ['the mean of what was measured', [40, 100, 60], 200 / 3],
  ])('estimate: %s', (_name, measured, expected) => {
    const book = new RowHeights(72);
    measured.forEach((height, index) => book.set(`k${index}`, height));
    expect(book.estimate).toBeCloseTo(expected);
  });

  it('a row measured again counts with its new height only; half a pixel is no change', () => {
    const book = new RowHeights(72);
    expect(book.set('a', 40)).toBe(true);
    expect(book.set('b', 100)).toBe(true);
    expect(book.set('a', 40.3)).toBe(false);
    expect(book.set('a', 60)).toBe(true);
    expect(book.estimate).toBe(80);
  });

  it('offsets give measured rows their height and the others the mean, kept until a change', () => {
    const book = new RowHeights(72);
    const keys = ['a', 'b', 'c'];
    expect(book.offsets(keys)).toEqual([0, 72, 144, 216]);
    book.set('b', 100);
    const measured = book.offsets(keys);
    expect(measured).toEqual([0, 100, 200, 300]);
    expect(book.offsets(keys)).toBe(measured);
    book.set('a', 50);
    expect(book.offsets(keys)).toEqual([0, 50, 150, 225]);
    // Another list of keys (a page landed) is worked out afresh.
    expect(book.offsets([...keys, 'd'])).toEqual([0, 50, 150, 225, 300]);
  });
});

describe('windowRange', () => {
  // Twenty rows of 50 px.
  const offsets = bottomOffsets(Array.from({ length: 20 }, () => 50));
  const view = (from: number) => ({ from, height: 100 });
  it.each([
    ['the view and its reach', { view: view(200), reach: 50, held: null }, { start: 3, end: 7 }],
    [
      'rows held from the window before, where they meet the new ones',
      { view: view(600), reach: 0, held: { low: 150, high: 650 } },
      { start: 3, end: 14 },
    ],
    [
      'held rows apart from the view are let go',
      { view: view(800), reach: 0, held: { low: 0, high: 300 } },
      { start: 16, end: 18 },
    ],
  ])('%s', (_name, window, expected) => {
    expect(windowRange(offsets, window)).toEqual(expected);
  });
});

describe('stepWindow', () => {
  const steps = { overscan: 2400, keep: 1200 };
  const view = { from: 10_000, height: 800 };
  // The view spans 10,000 to 10,800 of 100,000 px of rows.
  it.each([
    ['a steady scroll: a step beyond what is ahead', { low: 8000, high: 11_800 }, 2200],
    ['after a page landed: one step, not the whole reach', { low: 8000, high: 11_200 }, 1600],
    ['the view outran the rows: one step around it', { low: 2000, high: 5000 }, 1200],
    ['rows far ahead on both sides: the whole reach', { low: 5000, high: 16_000 }, 2400],
  ])('%s', (_name, rendered, reach) => {
    expect(stepWindow(view, rendered, 100_000, steps).reach).toBe(reach);
  });

  it('the end of the rows counts as far ahead: at the oldest message the step looks downward', () => {
    // Rows end at 11,000; below the view 1,000 px are rendered.
    expect(stepWindow(view, { low: 9000, high: 11_000 }, 11_000, steps).reach).toBe(2200);
  });

  it('rendered rows stay within the reach behind the view and go beyond it', () => {
    const step = stepWindow(view, { low: 4000, high: 11_000 }, 100_000, steps);
    expect(step.held).toEqual({ low: 10_000 - 2400, high: 11_000 });
    expect(stepWindow(view, { low: 20_000, high: 30_000 }, 100_000, steps).held).toBeNull();
  });
});

describe('rowAt', () => {
  const offsets = bottomOffsets([40, 100, 60]);
  it.each([
    ['on the newest row', 10, 0],
    ['on a row’s lower edge', 40, 1],
    ['on the oldest row', 199, 2],
    ['above all rows', 200, -1],
    ['below the bottom edge', -5, -1],
  ])('%s', (_name, y, expected) => {
    expect(rowAt(offsets, y)).toBe(expected);
  });
});

describe('covers', () => {
  it.each([
    ['inside', { start: 2, end: 9 }, { start: 3, end: 9 }, true],
    ['reaching beyond the end', { start: 2, end: 9 }, { start: 3, end: 10 }, false],
    ['reaching below the start', { start: 2, end: 9 }, { start: 1, end: 4 }, false],
    ['an empty range anywhere', { start: 2, end: 9 }, { start: 12, end: 12 }, true],
  ])('%s', (_name, current, range, expected) => {
    expect(covers(current, range)).toBe(expected);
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
