import { describe, expect, it } from 'vitest';
import { parsed } from '../testing/fixtures';
import { callSystemPayloadSchema, startCallBodySchema } from './calls';

describe('startCallBodySchema', () => {
  it('defaults the kind to audio', () => {
    expect(parsed(startCallBodySchema, {})).toEqual({ kind: 'audio' });
  });
});

describe('callSystemPayloadSchema', () => {
  const payload = { action: 'call', kind: 'video', durationSec: 0, missed: true };

  it('reads the payload of a missed call', () => {
    expect(parsed(callSystemPayloadSchema, payload)).toEqual(payload);
  });

  it.each([
    ['another action', { action: 'pin' }],
    ['a negative duration', { durationSec: -1 }],
    ['a fractional duration', { durationSec: 1.5 }],
  ])('rejects %s', (_, change) => {
    expect(callSystemPayloadSchema.safeParse({ ...payload, ...change }).success).toBe(false);
  });
});
