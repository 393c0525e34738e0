import { describe, expect, it } from 'vitest';
import { formatClock, nextSpeed, SPEEDS } from './clock';

describe('formatClock', () => {
  it.each([
    [0, '0:00'],
    [-5_000, '0:00'],
    [Number.NaN, '0:00'],
    [499, '0:00'],
    [500, '0:01'],
    [59_499, '0:59'],
    [59_500, '1:00'],
    [65_000, '1:05'],
    [600_000, '10:00'],
    [3_700_000, '61:40'],
  ])('%d ms reads %s', (ms, text) => {
    expect(formatClock(ms)).toBe(text);
  });
});

describe('the speeds', () => {
  it('step 1 → 1.5 → 2 and back to 1', () => {
    expect(SPEEDS).toEqual([1, 1.5, 2]);
    expect([1, 1.5, 2].map((speed) => nextSpeed(speed as 1 | 1.5 | 2))).toEqual([1.5, 2, 1]);
  });
});
