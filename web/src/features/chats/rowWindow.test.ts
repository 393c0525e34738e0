import { describe, expect, it } from 'vitest';
import { rowRange, rowsToRender } from './rowWindow';

describe('rowRange', () => {
  // Rows of 66 px, a view of 660 px (ten rows), two rows of overscan, a list of 100.
  it.each([
    ['at the top', 0, 100, { start: 0, end: 12 }],
    ['scrolled by half a row', 33, 100, { start: 0, end: 13 }],
    ['scrolled by twenty rows', 1320, 100, { start: 18, end: 32 }],
    ['at the bottom', 5940, 100, { start: 88, end: 100 }],
    ['below a list shorter than the view', 0, 3, { start: 0, end: 3 }],
    ['the list starting below the view', -800, 100, { start: 0, end: 0 }],
    ['the list starting halfway down the view', -330, 100, { start: 0, end: 7 }],
    ['a list that shrank under the view', 5940, 20, { start: 20, end: 20 }],
    ['an empty list', 0, 0, { start: 0, end: 0 }],
  ])('%s', (_name, top, count, expected) => {
    expect(rowRange({ top, height: 660 }, count, { pitch: 66, overscan: 2, step: 1 })).toEqual(
      expected,
    );
  });

  // The same rows and view, the edges moving in steps of four rows.
  it.each([
    ['at the top', 0, { start: 0, end: 14 }],
    ['scrolled by half a row: the same range', 33, { start: 0, end: 14 }],
    ['scrolled by three rows: the end moves a step', 198, { start: 0, end: 18 }],
    ['scrolled by four rows: the start moves a step', 264, { start: 2, end: 18 }],
    ['scrolled by seven rows: still that start', 462, { start: 2, end: 22 }],
    ['at the bottom', 5940, { start: 86, end: 100 }],
  ])('in steps, %s', (_name, top, expected) => {
    expect(rowRange({ top, height: 660 }, 100, { pitch: 66, overscan: 2, step: 4 })).toEqual(
      expected,
    );
  });
});

describe('rowsToRender', () => {
  it.each([
    ['the range alone', { start: 3, end: 6 }, [], 10, [3, 4, 5]],
    ['a kept row far below, in order', { start: 0, end: 3 }, [7, 8], 10, [0, 1, 2, 7, 8]],
    ['kept rows inside the range once', { start: 0, end: 3 }, [1, 2, 3], 10, [0, 1, 2, 3]],
    ['kept indices outside the list dropped', { start: 0, end: 2 }, [-1, 0, 1], 2, [0, 1]],
    ['a range past a list that shrank', { start: 0, end: 12 }, [], 4, [0, 1, 2, 3]],
  ])('%s', (_name, range, kept, count, expected) => {
    expect(rowsToRender(range, kept, count)).toEqual(expected);
  });
});
