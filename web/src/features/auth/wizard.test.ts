import { describe, expect, it } from 'vitest';
import { countdownText, secondsLeft } from './countdown';
import { COUNTRIES, defaultCountry, filterCountries, findCountry, type Country } from './countries';
import { channelLine, shownChoice, type ChannelAvailability } from './otpChannel';
import { editedNumber } from './phoneNumber';
import { directionTo, effectiveStep, progressDots, type Step } from './steps';
import { availabilityOf, isWellFormed, usernameNote } from './username';

describe('the effective step', () => {
  it.each([
    ['phone', 'signedOut', null, 'phone'],
    ['code', 'signedOut', 'ch', 'twofactor'],
    ['welcome', 'onboarding', null, 'profile'],
    ['code', 'onboarding', 'ch', 'profile'],
    ['done', 'onboarding', 'ch', 'done'],
    ['done', 'signedOut', null, 'done'],
  ] as const)('%s with %s and challenge %s → %s', (raw, status, challenge, expected) => {
    expect(effectiveStep(raw, status, challenge)).toBe(expected);
  });

  it.each([
    ['code', 'phone', 1],
    ['phone', 'phone', 1],
    ['welcome', 'phone', -1],
    ['phone', 'twofactor', -1],
    ['done', 'profile', 1],
  ] as const)('moving to %s from %s goes %d', (target, current, direction) => {
    expect(directionTo(target, current)).toBe(direction);
  });

  const dots = (step: Step, pending: boolean) =>
    progressDots(step, pending)
      .map((dot) => (dot.wide ? 'W' : dot.lit ? 'o' : '.'))
      .join('');

  it.each([
    ['welcome', false, ''],
    ['done', true, ''],
    ['phone', false, 'W..'],
    ['code', false, 'oW.'],
    ['code', true, 'oW..'],
    ['twofactor', true, 'ooW.'],
    ['profile', false, 'ooW'],
    ['profile', true, 'oooW'],
  ] as const)('dots on %s (challenge %s): %s', (step, pending, expected) => {
    expect(dots(step, pending)).toBe(expected);
  });
});

describe('countries', () => {
  it.each([
    ['de-AT', 'AT'],
    ['ru', 'RU'],
    ['en', 'US'],
    ['de-DE', 'DE'],
    // A region the phone library does not know, and a tag that is no tag.
    ['en-AQ', 'RU'],
    ['not a tag!', 'RU'],
  ])('%s preselects %s', (language, code) => {
    expect(defaultCountry(language)).toBe(code);
  });

  it('names regions in Russian with their calling codes and flags, sorted as Russian text', () => {
    const ru = findCountry('RU');
    expect(ru).toMatchObject({ code: 'RU', name: 'Россия', dialCode: '+7' });
    expect(ru.flag).toMatch(/RU.*\.svg/);
    expect(findCountry('DE').name).toBe('Германия');
    const names = COUNTRIES.map((country) => country.name);
    const collator = new Intl.Collator('ru');
    expect([...names].sort(collator.compare)).toEqual(names);
    expect(names.indexOf('Австрия')).toBeLessThan(names.indexOf('Ямайка'));
    expect(findCountry('??')).toBe(COUNTRIES[0]);
  });

  const codes = (text: string) => {
    const { popular, rest } = filterCountries(text);
    return { popular: popular.map((c) => c.code), rest: rest.map((c) => c.code) };
  };

  it('shows the popular regions first without a query, then every other one', () => {
    const { popular, rest } = codes('');
    expect(popular).toEqual(['RU', 'BY', 'KZ', 'UZ', 'AM', 'GE', 'RS', 'DE', 'US']);
    expect(rest).not.toContain('RU');
    expect(popular.length + rest.length).toBe(COUNTRIES.length);
    expect(codes('  ').popular).toEqual(popular);
  });

  it.each([
    ['+7', (c: Country) => c.dialCode.startsWith('+7')],
    [' Ру', (c: Country) => c.name.toLowerCase().includes('ру')],
    ['de', (c: Country) => c.code === 'DE' || c.name.toLowerCase().includes('de')],
    ['+49', (c: Country) => c.dialCode.startsWith('+49')],
  ])('filters %j by name, calling code or region code, in list order', (query, matches) => {
    const { popular, rest } = codes(query);
    expect(popular).toEqual([]);
    expect(rest).toEqual(COUNTRIES.filter(matches).map((c) => c.code));
    expect(rest.length).toBeGreaterThan(0);
  });

  it.each([
    ['+7', ['KZ', 'RU']],
    ['de', ['DE']],
    ['ру', ['BY', 'GE']],
  ])('finds %j', (query, wanted) => {
    expect(codes(query).rest).toEqual(expect.arrayContaining(wanted));
  });

  it('finds nothing for a query no region matches', () => {
    expect(codes('zzz')).toEqual({ popular: [], rest: [] });
  });
});

describe('the channel line', () => {
  const known = (telegram: boolean, sms: boolean): ChannelAvailability => ({ telegram, sms });
  it.each([
    ['sms', undefined, 'sms', 'Код придёт обычным SMS-сообщением на этот номер'],
    [
      'telegram',
      undefined,
      'telegram',
      'Код придёт в официальный чат «Verification Codes» в Telegram',
    ],
    ['sms', known(true, true), 'sms', 'Код придёт обычным SMS-сообщением на этот номер'],
    [
      'telegram',
      known(false, true),
      'sms',
      'Код придёт обычным SMS-сообщением · Telegram недоступен',
    ],
    [
      'sms',
      known(true, false),
      'telegram',
      'Код придёт в официальный чат «Verification Codes» в Telegram · SMS пока недоступны',
    ],
    ['telegram', known(false, false), 'sms', 'Сервер пока не может отправлять коды'],
  ] as const)('preferred %s with %o shows %s: %s', (preferred, availability, shown, line) => {
    expect(shownChoice(preferred, availability)).toBe(shown);
    expect(channelLine(shown, availability)).toBe(line);
  });
});

describe('the resend countdown', () => {
  it.each([
    [0, '1:00'],
    [999, '1:00'],
    [1_000, '0:59'],
    [59_000, '0:01'],
    [59_999, '0:01'],
    [60_000, '0:00'],
    [90_000, '0:00'],
  ])('%d ms after a 60 s answer reads %s', (elapsed, text) => {
    expect(countdownText(secondsLeft(1_000, 60, 1_000 + elapsed))).toBe(text);
  });

  it('writes minutes', () => {
    expect(countdownText(secondsLeft(0, 125, 0))).toBe('2:05');
  });
});

describe('user names', () => {
  it.each([
    ['abcd', false],
    ['1abcd', false],
    ['ab__cd', false],
    ['abcde_', false],
    ['abcde', true],
    ['a_b_c1', true],
    [`a${'b'.repeat(31)}`, true],
    [`a${'b'.repeat(32)}`, false],
  ])('%s well-formed: %s', (name, expected) => {
    expect(isWellFormed(name)).toBe(expected);
  });

  it.each([
    ['', null, 'idle', { hint: 'Латиница, цифры и _, от 5 символов' }],
    ['a', null, 'invalid', {}],
    ['ab', null, 'invalid', { error: 'Латиница, цифры и _, 5–32 символа, начинается с буквы' }],
    ['abc', null, 'invalid', { error: 'Латиница, цифры и _, 5–32 символа, начинается с буквы' }],
    ['alice', null, 'checking', { hint: 'Проверяем…' }],
    ['alice', { username: 'alic', available: true }, 'checking', { hint: 'Проверяем…' }],
    ['alice', { username: 'alice', available: true }, 'free', { hint: 'Отличное имя — свободно' }],
    ['alice', { username: 'alice', available: false }, 'taken', { error: 'Это имя уже занято' }],
    [
      'alice',
      { username: 'alice', available: 'unknown' },
      'idle',
      { hint: 'Латиница, цифры и _, от 5 символов' },
    ],
  ] as const)('%j after %o is %s', (name, check, state, note) => {
    expect(availabilityOf(name, check)).toBe(state);
    expect(usernameNote(name, state)).toEqual(note);
  });
});

describe('editing the number', () => {
  // One Backspace: the text before it, the field's text and caret after it, the text shown.
  it.each([
    ['US', '(212) 5', '(212) ', 6, '(212)'],
    ['US', '(212)', '(212', 4, '21'],
    ['US', '(212) 555-1234', '(212 555-1234', 4, '(215) 551-234'],
    ['RU', '8 (912)', '8 (912', 6, '8 91'],
    ['RU', '8 (912) 3', '8 (912 3', 6, '8 (913)'],
    ['RU', '912 345-67-89', '912 34567-89', 7, '912 346-78-9'],
    ['RU', '912 3', '912 ', 4, '912'],
    ['RU', '9', '', 0, ''],
  ])('%s %j → %j (caret %d) shows %j', (country, previous, next, caret, shown) => {
    expect(editedNumber(previous, next, caret, country)).toBe(shown);
  });

  it.each([
    ['typing', 'US', '(212)', '(212)5', '(212) 5'],
    ['pasting with separators', 'RU', '', '912-345', '912 345'],
    ['a removed digit', 'RU', '912 345', '912 35', '912 35'],
  ])('%s formats the digits as they stand', (_case, country, previous, next, shown) => {
    expect(editedNumber(previous, next, next.length, country)).toBe(shown);
  });
});
