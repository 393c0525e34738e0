import { beforeAll, describe, expect, it } from 'vitest';
import { toBase64Url } from './base64url';
import {
  cryptoReady,
  decryptFile,
  deserializeSecret,
  encryptFile,
  envelopeAd,
  generateKeyPair,
  openFrom,
  safetyDigits,
  safetyNumber,
  sealFor,
  serializeSecret,
  utf8,
} from './primitives';
import type { KeyPair } from './types';

beforeAll(() => cryptoReady());

/** Two fresh devices, the one with the smaller public key text first. */
function orderedPair(): [KeyPair, KeyPair] {
  const a = generateKeyPair();
  const b = generateKeyPair();
  return a.publicKey < b.publicKey ? [a, b] : [b, a];
}

describe('key pairs', () => {
  it('makes 43-character unpadded base64url public keys and round-trips the secret', () => {
    const pair = generateKeyPair();
    expect(pair.publicKey).toMatch(/^[A-Za-z0-9_-]{43}$/);
    const text = serializeSecret(pair.secretKey);
    expect(text).toMatch(/^[A-Za-z0-9_-]{43}$/);
    expect(deserializeSecret(text)).toEqual(pair.secretKey);
  });

  it.each([
    ['padded', (text: string) => `${text}=`],
    ['standard alphabet', (text: string) => text.replace(/-/g, '+').replace(/_/g, '/') + '+/'],
  ])('refuses a %s secret', (_, spoil) => {
    expect(() => deserializeSecret(spoil(serializeSecret(generateKeyPair().secretKey)))).toThrow();
  });
});

describe('envelopes', () => {
  const ad = envelopeAd('chat', 'client', 'sender', 'recipient');

  it('builds the additional data byte for byte', () => {
    expect(ad).toBe('kelo:e2ee:v1|chat|client|sender|recipient');
  });

  it.each([
    ['the smaller key seals for the larger', 0, 1],
    ['the larger key seals for the smaller', 1, 0],
    ['a device seals for itself', 0, 0],
  ])('%s and the recipient opens it', (_, senderIndex, recipientIndex) => {
    const pair = orderedPair();
    const sender = pair[senderIndex] as KeyPair;
    const recipient = pair[recipientIndex] as KeyPair;
    const plaintext = utf8.encode('Привет 👋');
    const sealed = sealFor(sender, recipient.publicKey, plaintext, ad);
    expect(sealed.nonce).toMatch(/^[A-Za-z0-9_-]{32}$/);
    // 16-byte tag after the text.
    expect(deserializeSecret(sealed.ciphertext).length).toBe(plaintext.length + 16);
    expect(openFrom(recipient, sender.publicKey, sealed, ad)).toEqual(plaintext);
  });

  it('gives a third device nothing it can open', () => {
    const [sender, recipient] = orderedPair();
    const sealed = sealFor(sender, recipient.publicKey, utf8.encode('x'), ad);
    expect(() => openFrom(generateKeyPair(), sender.publicKey, sealed, ad)).toThrow();
  });

  it.each([
    ['chat id', envelopeAd('chat2', 'client', 'sender', 'recipient')],
    ['client message id', envelopeAd('chat', 'client2', 'sender', 'recipient')],
    ['sender key id', envelopeAd('chat', 'client', 'sender2', 'recipient')],
    ['recipient key id', envelopeAd('chat', 'client', 'sender', 'recipient2')],
    ['component boundaries', envelopeAd('chat|client', 'sender', 'recipient', '')],
  ])('refuses to open with another %s in the additional data', (_, otherAd) => {
    const [sender, recipient] = orderedPair();
    const sealed = sealFor(sender, recipient.publicKey, utf8.encode('x'), ad);
    expect(() => openFrom(recipient, sender.publicKey, sealed, otherAd)).toThrow();
  });
});

describe('files', () => {
  const bytes = utf8.encode('the file content '.repeat(100));

  it('seals a file as its bytes and a tag, under a secret of its own', () => {
    const first = encryptFile(bytes);
    const second = encryptFile(bytes);
    expect(first.data.length).toBe(bytes.length + 16);
    expect(first.secret.key).toMatch(/^[A-Za-z0-9_-]{43}$/);
    expect(first.secret.nonce).toMatch(/^[A-Za-z0-9_-]{32}$/);
    expect(second.secret.key).not.toBe(first.secret.key);
    expect(decryptFile(first.data, first.secret)).toEqual(bytes);
  });

  it.each([
    ['a damaged byte', (data: Uint8Array) => data.map((b, i) => (i === 5 ? b ^ 1 : b)), false],
    ['a cut tag', (data: Uint8Array) => data.slice(0, -1), false],
    ['another key', (data: Uint8Array) => data, true],
  ])('refuses %s', (_, spoil, otherKey) => {
    const { data, secret } = encryptFile(bytes);
    const used = otherKey ? { ...secret, key: encryptFile(bytes).secret.key } : secret;
    expect(() => decryptFile(spoil(data), used)).toThrow();
  });
});

describe('utf8', () => {
  it.each([
    ['a lone continuation byte', [0x80]],
    ['a cut two-byte sequence', [0x61, 0xd0]],
    ['an overlong slash', [0xc0, 0xaf]],
    ['a surrogate half', [0xed, 0xa0, 0x80]],
  ])('refuses %s', (_, bytes) => {
    expect(() => utf8.decode(new Uint8Array(bytes))).toThrow();
  });

  it('keeps a leading byte-order mark', () => {
    expect(utf8.decode(new Uint8Array([0xef, 0xbb, 0xbf, 0x61]))).toBe('\ufeffa');
  });
});

describe('safety number', () => {
  /** A 30-byte digest whose every five-byte slice is `slice`. */
  const digestOf = (slice: number[]) =>
    new Uint8Array(Array.from({ length: 6 }, () => slice).flat());

  it.each([
    ['the first byte of a slice is skipped (0x00)', [0x00, 0, 0, 0, 0x2a], '00042'],
    ['the first byte of a slice is skipped (0xff)', [0xff, 0, 0, 0, 0x2a], '00042'],
    ['the last four bytes are big-endian', [0, 0x00, 0x01, 0x86, 0xa1], '00001'],
    ['all ones reduce modulo 100000', [0, 0xff, 0xff, 0xff, 0xff], '67295'],
    ['zero keeps five digits', [0, 0, 0, 0, 0], '00000'],
  ])('%s', (_, slice, group) => {
    expect(safetyDigits(digestOf(slice))).toBe(Array.from({ length: 6 }, () => group).join(' '));
  });

  it('reads each slice at its own place', () => {
    const digest = new Uint8Array(30);
    for (let slice = 0; slice < 6; slice += 1) digest[slice * 5 + 4] = slice + 1;
    expect(safetyDigits(digest)).toBe('00001 00002 00003 00004 00005 00006');
  });

  it('is the same text whichever side computes it, and changes with any key', () => {
    const anna = { userId: '0191f3a2-7c1e-7a10-8b2c-0000000000a1', publicKeys: ['k1', 'k2'] };
    const boris = { userId: '0191f3a2-7c1e-7a10-8b2c-0000000000b1', publicKeys: ['k3'] };
    const number = safetyNumber([anna, boris]);
    expect(number).toMatch(/^\d{5}( \d{5}){5}$/);
    expect(safetyNumber([boris, { ...anna, publicKeys: ['k2', 'k1'] }])).toBe(number);
    expect(safetyNumber([anna, { ...boris, publicKeys: ['k4'] }])).not.toBe(number);
  });

  it('base64url helper never pads', () => {
    expect(toBase64Url(new Uint8Array([0xfb, 0xff]))).toBe('-_8');
  });
});
