import { describe, expect, it } from 'vitest';

import type { TotpAlgorithm } from './totp.js';
import {
  base32Decode,
  base32Encode,
  generateTotpSecret,
  otpauthUrl,
  totp,
  verifyTotp,
} from './totp.js';

// RFC 6238, appendix B: the seeds are the ASCII digits repeated to the hash's key length.
const SEEDS: Record<TotpAlgorithm, Buffer> = {
  sha1: Buffer.from('12345678901234567890'),
  sha256: Buffer.from('12345678901234567890123456789012'),
  sha512: Buffer.from('1234567890123456789012345678901234567890123456789012345678901234'),
};

const RFC6238_VECTORS: [number, TotpAlgorithm, string][] = [
  [59, 'sha1', '94287082'],
  [59, 'sha256', '46119246'],
  [59, 'sha512', '90693936'],
  [1111111109, 'sha1', '07081804'],
  [1111111109, 'sha256', '68084774'],
  [1111111109, 'sha512', '25091201'],
  [1111111111, 'sha1', '14050471'],
  [1111111111, 'sha256', '67062674'],
  [1111111111, 'sha512', '99943326'],
  [1234567890, 'sha1', '89005924'],
  [1234567890, 'sha256', '91819424'],
  [1234567890, 'sha512', '93441116'],
  [2000000000, 'sha1', '69279037'],
  [2000000000, 'sha256', '90698825'],
  [2000000000, 'sha512', '38618901'],
  [20000000000, 'sha1', '65353130'],
  [20000000000, 'sha256', '77737706'],
  [20000000000, 'sha512', '47863826'],
];

describe('TOTP', () => {
  it.each(RFC6238_VECTORS)(
    'gives the RFC 6238 code at %i s with %s',
    (seconds, algorithm, code) => {
      expect(totp(SEEDS[algorithm], seconds * 1000, { digits: 8, algorithm })).toBe(code);
    },
  );

  it.each([
    ['', ''],
    ['f', 'MY'],
    ['fo', 'MZXQ'],
    ['foo', 'MZXW6'],
    ['foob', 'MZXW6YQ'],
    ['fooba', 'MZXW6YTB'],
    ['foobar', 'MZXW6YTBOI'],
  ])('base32 of %j is %s (RFC 4648, unpadded) and reads back', (text, encoded) => {
    expect(base32Encode(Buffer.from(text))).toBe(encoded);
    expect(base32Decode(encoded).toString()).toBe(text);
  });

  it('reads a secret typed in lower case, in groups and padded', () => {
    expect(base32Decode('mzxw 6ytb oi======').toString()).toBe('foobar');
  });

  describe('verification of a six-digit code', () => {
    const secret = generateTotpSecret();
    const key = base32Decode(secret);
    const now = 1_750_000_015_000; // the middle of a 30 s step

    it.each([
      [-60_000, false],
      [-30_000, true],
      [0, true],
      [30_000, true],
      [60_000, false],
    ])('accepts the code of a step %i ms away: %s', (offset, accepted) => {
      expect(verifyTotp(secret, totp(key, now + offset), now)).toBe(accepted);
    });

    it('refuses another secret’s code', () => {
      const other = base32Decode(generateTotpSecret());
      expect(verifyTotp(secret, totp(other, now), now)).toBe(false);
    });
  });

  it('builds an otpauth URL an authenticator can read', () => {
    const url = new URL(otpauthUrl('JBSWY3DPEHPK3PXP', '+79991234567', 'kelo chat'));
    expect(url.protocol).toBe('otpauth:');
    expect(url.host).toBe('totp');
    expect(decodeURIComponent(url.pathname)).toBe('/kelo chat:+79991234567');
    expect(Object.fromEntries(url.searchParams)).toEqual({
      secret: 'JBSWY3DPEHPK3PXP',
      issuer: 'kelo chat',
      algorithm: 'SHA1',
      digits: '6',
      period: '30',
    });
  });
});
