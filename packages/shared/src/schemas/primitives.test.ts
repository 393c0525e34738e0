import { describe, expect, it } from 'vitest';
import {
  integerSchema,
  isEmojiText,
  queryInteger,
  timestampSchema,
  trimmedText,
  urlSchema,
  uuidSchema,
} from './primitives';

describe('uuidSchema', () => {
  it.each([
    ['version 7, variant 8', '0191f3a2-7c1e-7a10-8b2c-3d4e5f607182'],
    ['version 4, variant b', '6f1c2d3e-4b5a-4c6d-be7f-8091a2b3c4d5'],
    ['version 1', 'c232ab00-9414-11ec-b3c8-9f6bdeced846'],
    ['version 8', '320c3d4d-cc00-875b-8ec9-32d5f69181c0'],
    ['upper case', '6F1C2D3E-4B5A-4C6D-9E7F-8091A2B3C4D5'],
    ['the all-zero id', '00000000-0000-0000-0000-000000000000'],
    ['the all-f id', 'ffffffff-ffff-ffff-ffff-ffffffffffff'],
    ['the all-f id in upper case', 'FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF'],
  ])('accepts %s', (_, id) => {
    expect(uuidSchema.safeParse(id).success).toBe(true);
  });

  it.each([
    ['version digit 0', '6f1c2d3e-4b5a-0c6d-8e7f-8091a2b3c4d5'],
    ['version digit 9', '6f1c2d3e-4b5a-9c6d-8e7f-8091a2b3c4d5'],
    ['variant digit 7', '6f1c2d3e-4b5a-4c6d-7e7f-8091a2b3c4d5'],
    ['variant digit c', '6f1c2d3e-4b5a-4c6d-ce7f-8091a2b3c4d5'],
    ['a non-hex digit', '6f1c2d3e-4b5a-4c6d-8e7f-8091a2b3c4dg'],
    ['no hyphens', '6f1c2d3e4b5a4c6d8e7f8091a2b3c4d5'],
    ['misplaced hyphens', '6f1c2d3e4-b5a-4c6d-8e7f-8091a2b3c4d5'],
    ['braces', '{6f1c2d3e-4b5a-4c6d-8e7f-8091a2b3c4d5}'],
    ['surrounding blanks', ' 6f1c2d3e-4b5a-4c6d-8e7f-8091a2b3c4d5 '],
    ['a trailing line break', '6f1c2d3e-4b5a-4c6d-8e7f-8091a2b3c4d5\n'],
  ])('rejects %s', (_, id) => {
    expect(uuidSchema.safeParse(id).success).toBe(false);
  });
});

describe('timestampSchema', () => {
  it.each([
    ['seconds and Z', '2025-03-01T12:30:45Z'],
    ['a millisecond fraction', '2025-03-01T12:30:45.123Z'],
    ['a six-digit fraction', '2025-03-01T12:30:45.123456Z'],
    ['a one-digit fraction', '2025-03-01T12:30:45.1Z'],
    ['a nine-digit fraction', '2025-03-01T12:30:45.123456789Z'],
    ['February 29 of a leap year', '2024-02-29T00:00:00Z'],
    ['February 29 of a year divisible by 400', '2000-02-29T00:00:00Z'],
    ['the last instant of a day', '2025-12-31T23:59:59.999Z'],
  ])('accepts %s', (_, value) => {
    expect(timestampSchema.safeParse(value).success).toBe(true);
  });

  it.each([
    ['no seconds', '2025-03-01T12:30Z'],
    ['a numeric offset', '2025-03-01T12:30:45+03:00'],
    ['a zero numeric offset', '2025-03-01T12:30:45+00:00'],
    ['no zone', '2025-03-01T12:30:45'],
    ['February 29 of a common year', '2025-02-29T00:00:00Z'],
    ['February 29 of a century that is not a leap year', '1900-02-29T00:00:00Z'],
    ['April 31', '2025-04-31T00:00:00Z'],
    ['month 13', '2025-13-01T00:00:00Z'],
    ['day 0', '2025-03-00T00:00:00Z'],
    ['hour 24', '2025-03-01T24:00:00Z'],
    ['minute 60', '2025-03-01T12:60:00Z'],
    ['second 60', '2025-03-01T12:30:60Z'],
    ['an empty fraction', '2025-03-01T12:30:45.Z'],
    ['a comma fraction', '2025-03-01T12:30:45,123Z'],
    ['a blank instead of T', '2025-03-01 12:30:45Z'],
    ['lower-case z', '2025-03-01T12:30:45z'],
    ['a date only', '2025-03-01'],
    ['a number', 1740832245000],
  ])('rejects %s', (_, value) => {
    expect(timestampSchema.safeParse(value).success).toBe(false);
  });
});

describe('urlSchema', () => {
  it.each([
    ['an https address', 'https://example.com/a?b=c#d', 'https://example.com/a?b=c#d'],
    ['any scheme', 'mailto:someone@example.com', 'mailto:someone@example.com'],
    ['a custom scheme', 'kelochat://c/news', 'kelochat://c/news'],
    ['surrounding white space, trimmed', '  https://example.com/ \n', 'https://example.com/'],
    ['tab, LF and CR inside, removed', 'https://exa\tmp\nle.com/p\ra', 'https://example.com/pa'],
    ['a value kept as written, not normalised', 'HTTPS://Example.COM', 'HTTPS://Example.COM'],
  ])('accepts %s', (_, value, stored) => {
    expect(urlSchema.parse(value)).toBe(stored);
  });

  it.each([
    ['a relative path', '/v1/chats'],
    ['a host without scheme', 'example.com'],
    ['an empty text', ''],
    ['blanks only', '   '],
    ['a bad port', 'https://example.com:99999/'],
  ])('rejects %s', (_, value) => {
    expect(urlSchema.safeParse(value).success).toBe(false);
  });

  it('applies a length bound to the cleaned value', () => {
    const bounded = urlSchema.max(24);
    expect(bounded.safeParse('  https://example.com/abc  ').success).toBe(true);
    expect(bounded.safeParse('https://example.com/abcd\t\t\t').success).toBe(true);
    expect(bounded.safeParse('https://example.com/abcdefgh').success).toBe(false);
  });
});

describe('integerSchema', () => {
  it.each([0, -1, 42, Number.MAX_SAFE_INTEGER, Number.MIN_SAFE_INTEGER])('accepts %s', (value) => {
    expect(integerSchema.safeParse(value).success).toBe(true);
  });

  it.each([
    ['a fraction', 1.5],
    ['2^53', 2 ** 53],
    ['-(2^53)', -(2 ** 53)],
    ['infinity', Infinity],
    ['NaN', NaN],
    ['a numeric text', '5'],
  ])('rejects %s', (_, value) => {
    expect(integerSchema.safeParse(value).success).toBe(false);
  });
});

describe('queryInteger', () => {
  const limit = queryInteger(1, 100);

  it.each([
    ['a numeric text', '25', 25],
    ['a number', 25, 25],
    ['the bounds', '1', 1],
    ['the upper bound', '100', 100],
  ])('reads %s as a number', (_, value, expected) => {
    expect(limit.parse(value)).toBe(expected);
  });

  it.each([
    ['zero', '0'],
    ['above the range', '101'],
    ['a fraction', '2.5'],
    ['a non-number', 'ten'],
    ['an empty text', ''],
  ])('rejects %s', (_, value) => {
    expect(limit.safeParse(value).success).toBe(false);
  });
});

describe('trimmedText', () => {
  it('bounds and stores the trimmed value', () => {
    const text = trimmedText(2, 4);
    expect(text.parse('  abcd \n')).toBe('abcd');
    expect(text.safeParse('  a  ').success).toBe(false);
    expect(text.safeParse('abcde').success).toBe(false);
  });
});

describe('isEmojiText', () => {
  it.each([
    ['a single pictograph', '👍'],
    ['a pictograph with a skin-tone modifier', '👍🏽'],
    ['a pictograph with VS16', '❤️'],
    ['a family ZWJ sequence (11 code units)', '👨‍👩‍👧‍👦'],
    ['a flag of regional indicators', '🇷🇺'],
    ['a keycap sequence', '1️⃣'],
    ['ASCII digits, "#" and "*" alone', '#*0123'],
    ['exactly 16 code units', '👍'.repeat(8)],
  ])('accepts %s', (_, value) => {
    expect(isEmojiText(value)).toBe(true);
  });

  it.each([
    ['a letter', 'a'],
    ['a pictograph and a letter', '👍a'],
    ['an empty text', ''],
    ['17 code units', '👍'.repeat(8) + '1'],
    ['a blank', ' '],
    ['a Cyrillic letter', 'ж'],
  ])('rejects %s', (_, value) => {
    expect(isEmojiText(value)).toBe(false);
  });
});
