// The value rules every record of the wire contract is built from.
import { z } from 'zod';

// The platform's WHATWG URL parser (browser or Node). Declared here, in module scope, because
// this package compiles without DOM or Node typings.
declare const URL: new (input: string) => unknown;

/**
 * RFC 9562 form: version digit 1-8, variant digit 8, 9, a or b, either case; the nil and the
 * max identifiers are accepted as well.
 */
const UUID_PATTERN =
  /^(?:[0-9a-f]{8}-[0-9a-f]{4}-[1-8][0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}|0{8}-0{4}-0{4}-0{4}-0{12}|f{8}-f{4}-f{4}-f{4}-f{12})$/i;

/** RFC 3339 in UTC only: seconds required, any number of fraction digits, a final "Z". */
const TIMESTAMP_PATTERN = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:\.\d+)?Z$/;

const URL_STRIPPED_CHARACTERS = /[\t\n\r]/g;

// An alternation rather than a class: ZWJ and VS16 are joining characters, and a class holding
// them reads as if it matched combined sequences.
const EMOJI_CHARACTERS = /^(?:\p{Extended_Pictographic}|\p{Emoji_Component}|\u200D|\uFE0F)+$/u;
const EMOJI_MAX_LENGTH = 16;

function isLeapYear(year: number): boolean {
  return year % 4 === 0 && (year % 100 !== 0 || year % 400 === 0);
}

function daysInMonth(year: number, month: number): number {
  if (month === 2) return isLeapYear(year) ? 29 : 28;
  return [4, 6, 9, 11].includes(month) ? 30 : 31;
}

export function isUtcTimestamp(value: string): boolean {
  const match = TIMESTAMP_PATTERN.exec(value);
  if (!match) return false;
  const [year, month, day, hour, minute, second] = match.slice(1, 7).map(Number) as [
    number,
    number,
    number,
    number,
    number,
    number,
  ];
  return (
    month >= 1 &&
    month <= 12 &&
    day >= 1 &&
    day <= daysInMonth(year, month) &&
    hour <= 23 &&
    minute <= 59 &&
    // A leap second (":60") has no representation in a JavaScript Date, so it is refused.
    second <= 59
  );
}

/** Trims and removes tab, line feed and carriage return, as the URL parser itself would. */
export function cleanUrlText(value: string): string {
  return value.trim().replace(URL_STRIPPED_CHARACTERS, '');
}

export function isAbsoluteUrl(value: string): boolean {
  try {
    new URL(value);
    return true;
  } catch {
    return false;
  }
}

/** 1 to 16 UTF-16 code units, each character a pictograph, an emoji component, ZWJ or VS16. */
export function isEmojiText(value: string): boolean {
  return value.length >= 1 && value.length <= EMOJI_MAX_LENGTH && EMOJI_CHARACTERS.test(value);
}

export const uuidSchema = z.string().regex(UUID_PATTERN, { error: 'Invalid UUID' });

export const timestampSchema = z
  .string()
  .refine(isUtcTimestamp, { error: 'Invalid UTC timestamp' });

/** The stored value is the cleaned text, not the parser's normalised form. */
export const urlSchema = z
  .string()
  .overwrite(cleanUrlText)
  .refine(isAbsoluteUrl, { error: 'Invalid URL' });

/** A whole JSON number within ±(2^53 − 1). */
export const integerSchema = z.int();

/** Text whose surrounding white space is removed before the bounds apply and in the result. */
export function trimmedText(min: number, max: number) {
  return z.string().trim().min(min).max(max);
}

/** A query-string value read as a number, then held to a whole number in [min, max]. */
export function queryInteger(min: number, max: number) {
  return z.coerce.number<string | number>().int().min(min).max(max);
}

/**
 * The "at least one key" rule of partial updates. Runs on the validated record, which holds only
 * the keys that the schema names and the input carried.
 */
export function hasAnyKey(record: object): boolean {
  return Object.keys(record).length > 0;
}
