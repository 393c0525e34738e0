import { describe, expect, it } from 'vitest';
import { USERNAME_PATTERN } from './constants';

describe('USERNAME_PATTERN', () => {
  it.each([
    ['ab', true],
    ['a_1', true],
    // The ban on "__" is a separate rule of the user-name schema.
    ['a__b', true],
    ['a', false],
    ['1ab', false],
    ['ab_', false],
    ['ab-c', false],
    ['abс', false], // Cyrillic "с" last
  ])('%s → %s', (name, matches) => {
    expect(USERNAME_PATTERN.test(name)).toBe(matches);
  });
});
