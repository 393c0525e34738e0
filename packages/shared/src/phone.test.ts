import { describe, expect, it } from 'vitest';
import { parsePhone, phoneE164Schema } from './phone';
import { issuesOf } from './testing/fixtures';

describe('parsePhone', () => {
  it.each([
    ['a Russian mobile number', '+7 912 345-67-89', undefined, '+79123456789', 'RU', '7'],
    [
      'a Kazakh number under the shared +7',
      '+7 701 234 5678',
      undefined,
      '+77012345678',
      'KZ',
      '7',
    ],
    ['a national number in the default region', '8 912 345-67-89', 'RU', '+79123456789', 'RU', '7'],
    ['blanks around the input', '  +44 20 7946 0958 \t', undefined, '+442079460958', 'GB', '44'],
    [
      'an international number beside a default region',
      '+44 20 7946 0958',
      'RU',
      '+442079460958',
      'GB',
      '44',
    ],
  ])('reads %s', (_, input, region, e164, country, callingCode) => {
    expect(parsePhone(input, region)).toEqual({ e164, country, countryCallingCode: callingCode });
  });

  it('leaves the country out when the number belongs to no single region', () => {
    const phone = parsePhone('+800 1234 5678');
    expect(phone).toEqual({ e164: '+80012345678', countryCallingCode: '800' });
    expect(phone).not.toHaveProperty('country');
  });

  it.each([
    ['a national number without a default region', '8 912 345-67-89', undefined],
    ['a number too short for its region', '+7 912 345', undefined],
    ['a number that parses but is not valid', '+1234', undefined],
    ['text that is no number', 'call me', undefined],
    ['an empty text', '', undefined],
    ['an unknown default region', '8 912 345-67-89', 'ZZ'],
  ])('gives nothing for %s', (_, input, region) => {
    expect(parsePhone(input, region)).toBeUndefined();
  });
});

describe('phoneE164Schema', () => {
  it('validates to the E.164 text', () => {
    expect(phoneE164Schema.parse('+7 (912) 345-67-89')).toBe('+79123456789');
  });

  it('rejects a three-character input on its length, before parsing', () => {
    const issues = issuesOf(phoneE164Schema, '+79');
    expect(issues).toHaveLength(1);
    expect(issues[0]).not.toContain('invalid_phone');
  });

  it('rejects an input longer than 32 characters on its length', () => {
    const issues = issuesOf(phoneE164Schema, `+7 912 345-67-89${' '.repeat(17)}`);
    expect(issues).toHaveLength(1);
    expect(issues[0]).not.toContain('invalid_phone');
  });

  it.each([
    ['a national number that some region would accept', '89123456789'],
    ['a number that is not valid', '+7 912 345'],
    ['text that is no number', 'abcdef'],
  ])('rejects %s with invalid_phone', (_, input) => {
    expect(issuesOf(phoneE164Schema, input)).toEqual([': invalid_phone']);
  });
});
