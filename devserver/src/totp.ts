import { createHmac, randomBytes, timingSafeEqual } from 'node:crypto';

/** Two-step verification codes: HOTP (RFC 4226) and TOTP (RFC 6238) on node:crypto. */

export type TotpAlgorithm = 'sha1' | 'sha256' | 'sha512';

export interface TotpOptions {
  stepSec?: number;
  digits?: number;
  algorithm?: TotpAlgorithm;
}

export const TOTP_STEP_SEC = 30;
export const TOTP_DIGITS = 6;
/** Codes of one step before and after the current one are accepted (clock drift). */
export const TOTP_WINDOW_STEPS = 1;

const BASE32_ALPHABET = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ234567';

export function base32Encode(data: Uint8Array): string {
  let bits = 0;
  let value = 0;
  let out = '';
  for (const byte of data) {
    value = (value << 8) | byte;
    bits += 8;
    while (bits >= 5) {
      out += BASE32_ALPHABET[(value >>> (bits - 5)) & 31];
      bits -= 5;
    }
  }
  if (bits > 0) out += BASE32_ALPHABET[(value << (5 - bits)) & 31];
  return out;
}

/** Reads base32 as authenticator apps do: case, blanks and "=" padding are ignored. */
export function base32Decode(text: string): Buffer {
  const clean = text.replace(/[\s=]/g, '').toUpperCase();
  const out: number[] = [];
  let bits = 0;
  let value = 0;
  for (const char of clean) {
    const index = BASE32_ALPHABET.indexOf(char);
    if (index < 0) throw new Error(`not a base32 character: ${char}`);
    value = (value << 5) | index;
    bits += 5;
    if (bits >= 8) {
      out.push((value >>> (bits - 8)) & 0xff);
      bits -= 8;
    }
  }
  return Buffer.from(out);
}

export function hotp(
  key: Uint8Array,
  counter: number,
  digits = TOTP_DIGITS,
  algorithm: TotpAlgorithm = 'sha1',
): string {
  const message = Buffer.alloc(8);
  message.writeBigUInt64BE(BigInt(counter));
  const mac = createHmac(algorithm, key).update(message).digest();
  const offset = (mac[mac.length - 1] ?? 0) & 0x0f;
  const binary = mac.readUInt32BE(offset) & 0x7fffffff;
  return String(binary % 10 ** digits).padStart(digits, '0');
}

export function totpCounter(timeMs: number, stepSec = TOTP_STEP_SEC): number {
  return Math.floor(timeMs / 1000 / stepSec);
}

export function totp(key: Uint8Array, timeMs: number, options: TotpOptions = {}): string {
  const { stepSec = TOTP_STEP_SEC, digits = TOTP_DIGITS, algorithm = 'sha1' } = options;
  return hotp(key, totpCounter(timeMs, stepSec), digits, algorithm);
}

/** Whether `code` is the authenticator code of `secret` (base32) at `timeMs`, ±1 step. */
export function verifyTotp(secret: string, code: string, timeMs: number): boolean {
  const key = base32Decode(secret);
  const counter = totpCounter(timeMs);
  let matched = false;
  for (let drift = -TOTP_WINDOW_STEPS; drift <= TOTP_WINDOW_STEPS; drift += 1) {
    if (counter + drift < 0) continue;
    // Every candidate is compared, so the time taken does not tell which step matched.
    if (sameText(hotp(key, counter + drift), code)) matched = true;
  }
  return matched;
}

/** A new authenticator secret: 160 random bits, base32 without padding. */
export function generateTotpSecret(): string {
  return base32Encode(randomBytes(20));
}

export function otpauthUrl(secret: string, accountName: string, issuer: string): string {
  const label = encodeURIComponent(`${issuer}:${accountName}`);
  // Percent-encoding rather than form encoding: some authenticator apps read "+" literally.
  const entries: [string, string][] = [
    ['secret', secret],
    ['issuer', issuer],
    ['algorithm', 'SHA1'],
    ['digits', String(TOTP_DIGITS)],
    ['period', String(TOTP_STEP_SEC)],
  ];
  const query = entries.map(([name, value]) => `${name}=${encodeURIComponent(value)}`).join('&');
  return `otpauth://totp/${label}?${query}`;
}

export function sameText(a: string, b: string): boolean {
  const left = Buffer.from(a);
  const right = Buffer.from(b);
  return left.length === right.length && timingSafeEqual(left, right);
}
