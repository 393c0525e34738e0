import { describe, expect, it } from 'vitest';
import { issuesOf, parsed } from '../testing/fixtures';
import {
  presignAttachmentBodySchema,
  presignAvatarBodySchema,
  pushConfigResponseSchema,
  registerDeviceKeyBodySchema,
  registerPushTokenBodySchema,
  searchQuerySchema,
} from './media';

const PUBLIC_KEY = 'hSDwCYkwp1R0i33ctD73Wg2_Og0mOBr066SpjqqbTmo';

describe('registerDeviceKeyBodySchema', () => {
  it('accepts a 43-character unpadded base64url key', () => {
    expect(
      registerDeviceKeyBodySchema.safeParse({ deviceId: 'device-0001', publicKey: PUBLIC_KEY })
        .success,
    ).toBe(true);
  });

  it.each([
    ['a 44-character key with "=" padding', `${PUBLIC_KEY}=`],
    ['a 42-character key', PUBLIC_KEY.slice(1)],
    ['a standard Base64 character', `${PUBLIC_KEY.slice(1)}+`],
  ])('rejects %s with x25519_public_key', (_, publicKey) => {
    expect(issuesOf(registerDeviceKeyBodySchema, { deviceId: 'device-0001', publicKey })).toEqual([
      'publicKey: x25519_public_key',
    ]);
  });
});

describe('presignAttachmentBodySchema', () => {
  const file = { fileName: ' photo.jpg ', mime: 'image/jpeg', size: 1024 };

  it('trims the names and defaults encrypted to false', () => {
    expect(parsed(presignAttachmentBodySchema, file)).toEqual({
      fileName: 'photo.jpg',
      mime: 'image/jpeg',
      size: 1024,
      encrypted: false,
    });
  });

  it('accepts an 88-character padded Base64 waveform', () => {
    const waveform = `${'Aa+/'.repeat(21)}AA==`;
    expect(parsed(presignAttachmentBodySchema, { ...file, waveform }).waveform).toBe(waveform);
  });

  it.each([
    ['a blank', 'AA AA'],
    ['a character outside both alphabets', 'AA*A'],
    ['129 characters', 'A'.repeat(129)],
  ])('rejects a waveform with %s with waveform_format', (_, waveform) => {
    expect(issuesOf(presignAttachmentBodySchema, { ...file, waveform })).toEqual([
      'waveform: waveform_format',
    ]);
  });

  it.each([
    ['an empty file', { size: 0 }, 'size'],
    ['a file over 100 MiB', { size: 104_857_601 }, 'size'],
    ['a width of 0', { width: 0 }, 'width'],
    ['a height over 20000', { height: 20_001 }, 'height'],
    ['a duration over one hour', { durationMs: 3_600_001 }, 'durationMs'],
    ['a negative duration', { durationMs: -1 }, 'durationMs'],
    ['a two-character type', { mime: ' ab ' }, 'mime'],
  ])('rejects %s', (_, change, path) => {
    expect(issuesOf(presignAttachmentBodySchema, { ...file, ...change })).toEqual([
      expect.stringMatching(`^${path}: `),
    ]);
  });

  it('accepts the largest attachment and the longest voice note', () => {
    const largest = { ...file, size: 104_857_600, durationMs: 3_600_000 };
    expect(presignAttachmentBodySchema.safeParse(largest).success).toBe(true);
  });
});

describe('presignAvatarBodySchema', () => {
  it.each([
    [{ mime: 'image/webp', size: 5_242_880 }, true],
    [{ mime: 'image/webp', size: 5_242_881 }, false],
    [{ mime: 'image/svg+xml', size: 100 }, false],
  ])('%j passes: %s', (body, passes) => {
    expect(presignAvatarBodySchema.safeParse(body).success).toBe(passes);
  });
});

describe('searchQuerySchema', () => {
  it.each([
    [{ q: ' hi ' }, { q: 'hi', limit: 30 }],
    [
      { q: 'hello', limit: '50' },
      { q: 'hello', limit: 50 },
    ],
  ])('reads %j', (query, expected) => {
    expect(parsed(searchQuerySchema, query)).toEqual(expected);
  });

  it.each([
    ['a query of one character once trimmed', { q: ' a ' }, 'q'],
    ['a limit above 50', { q: 'hello', limit: '51' }, 'limit'],
  ])('rejects %s', (_, query, path) => {
    expect(issuesOf(searchQuerySchema, query)).toEqual([expect.stringMatching(`^${path}: `)]);
  });
});

describe('registerPushTokenBodySchema', () => {
  it('defaults the platform to fcm and accepts no other', () => {
    expect(parsed(registerPushTokenBodySchema, { token: 'token-0001' }).platform).toBe('fcm');
    expect(
      registerPushTokenBodySchema.safeParse({ token: 'token-0001', platform: 'apns' }).success,
    ).toBe(false);
  });
});

describe('pushConfigResponseSchema', () => {
  it('reads an unconfigured push service as null', () => {
    expect(parsed(pushConfigResponseSchema, { fcm: null })).toEqual({ fcm: null });
  });

  it('rejects a partial Firebase configuration', () => {
    expect(issuesOf(pushConfigResponseSchema, { fcm: { projectId: 'p' } })).not.toHaveLength(0);
  });
});
