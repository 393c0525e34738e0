// The number field's rules: formatting as the person types, a pasted international number, the
// placeholder and validity.
import { parsePhone } from '@kelo/shared';
import {
  AsYouType,
  getExampleNumber,
  parsePhoneNumberFromString,
  type CountryCode,
} from 'libphonenumber-js/min';
import examples from 'libphonenumber-js/mobile/examples';

/** The digits formatted for the country; empty when no digit is left. */
export function formatDigits(text: string, country: string): string {
  const digits = text.replace(/\D/g, '');
  return digits === '' ? '' : new AsYouType(country as CountryCode).input(digits);
}

const digitsOf = (text: string) => text.replace(/\D/g, '');

/**
 * The field's text after an edit. Deleting only a formatting character (a ")" or a blank the
 * formatter put there) would format back to the same text, so the digit before the caret goes
 * with it.
 */
export function editedNumber(
  previous: string,
  next: string,
  caret: number | null,
  country: string,
): string {
  const digits = digitsOf(next);
  if (next.length >= previous.length || digits !== digitsOf(previous)) {
    return formatDigits(digits, country);
  }
  const before = next.slice(0, caret ?? next.length).replace(/\d(?=\D*$)/, '');
  return formatDigits(before + next.slice(caret ?? next.length), country);
}

/** A whole international number, pasted or autofilled: its region and national part. */
export function internationalNumber(
  text: string,
): { country: string; national: string } | undefined {
  const trimmed = text.trim();
  if (!trimmed.startsWith('+')) return undefined;
  let phone;
  try {
    phone = parsePhoneNumberFromString(trimmed);
  } catch {
    return undefined;
  }
  if (phone?.country === undefined) return undefined;
  return { country: phone.country, national: formatDigits(phone.nationalNumber, phone.country) };
}

/** The example mobile number without "+", the calling code and the blank after it. */
export function placeholderFor(country: string): string {
  const example = getExampleNumber(country as CountryCode, examples);
  if (!example) return '';
  return example
    .formatInternational()
    .replace(new RegExp(`^\\+${example.countryCallingCode}\\s*`), '');
}

/** The E.164 form when the text is a valid number of the country (or an international one). */
export function validNumber(text: string, country: string): string | undefined {
  return parsePhone(text, country)?.e164;
}
