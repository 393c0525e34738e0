import { parsePhoneNumberFromString, type CountryCode } from 'libphonenumber-js/min';
import { z } from 'zod';

export interface ParsedPhone {
  /** "+", the country calling code and the national significant number, digits only. */
  e164: string;
  /** ISO 3166-1 alpha-2 region; absent when the number belongs to no single region. */
  country?: string;
  /** The calling code's digits, without "+". */
  countryCallingCode: string;
}

/**
 * Reads a phone number; `defaultCountry` is the region a national number is read in.
 * Gives undefined for anything that does not parse or is not a valid number of its region.
 */
export function parsePhone(input: string, defaultCountry?: string): ParsedPhone | undefined {
  let phone;
  try {
    // An unknown region is reported by the library as "not parsed", never as a throw; the guard
    // only keeps that promise for any other library failure.
    phone = parsePhoneNumberFromString(input.trim(), defaultCountry as CountryCode | undefined);
  } catch {
    return undefined;
  }
  if (!phone?.isValid()) return undefined;
  const parsed: ParsedPhone = { e164: phone.number, countryCallingCode: phone.countryCallingCode };
  if (phone.country !== undefined) parsed.country = phone.country;
  return parsed;
}

const PHONE_RAW_MIN_LENGTH = 4;
const PHONE_RAW_MAX_LENGTH = 32;

/** An international phone number (no default region), validated to its E.164 text. */
export const phoneE164Schema = z
  .string()
  .min(PHONE_RAW_MIN_LENGTH)
  .max(PHONE_RAW_MAX_LENGTH)
  .transform((value, ctx) => {
    const parsed = parsePhone(value);
    if (parsed === undefined) {
      ctx.addIssue({ code: 'custom', message: 'invalid_phone', input: value });
      return z.NEVER;
    }
    return parsed.e164;
  });
