import { describe, expect, it } from 'vitest';
import { apiErrorSchema, ERROR_CODES } from './errors';
import { issuesOf } from './testing/fixtures';

describe('ERROR_CODES', () => {
  it('holds 28 distinct codes, from bad_request to internal', () => {
    expect(new Set(ERROR_CODES).size).toBe(28);
    expect(ERROR_CODES[0]).toBe('bad_request');
    expect(ERROR_CODES[27]).toBe('internal');
  });
});

describe('apiErrorSchema', () => {
  it('keeps any JSON value in details and drops unknown keys', () => {
    const body = {
      error: {
        code: 'otp_invalid',
        message: 'Wrong code',
        details: { remainingAttempts: 2, tried: [1, null] },
        trace: 'dropped',
      },
      extra: true,
    };
    expect(apiErrorSchema.parse(body)).toEqual({
      error: { code: 'otp_invalid', message: 'Wrong code', details: body.error.details },
    });
  });

  it.each([
    ['an unknown code', { code: 'teapot', message: 'x' }],
    ['a negative retryAfterSec', { code: 'rate_limited', message: 'x', retryAfterSec: -1 }],
    ['a fractional retryAfterSec', { code: 'rate_limited', message: 'x', retryAfterSec: 1.5 }],
    ['no message', { code: 'internal' }],
  ])('rejects %s', (_, error) => {
    expect(issuesOf(apiErrorSchema, { error })).not.toHaveLength(0);
  });

  it('rejects a body that is not wrapped in error', () => {
    expect(issuesOf(apiErrorSchema, { code: 'internal', message: 'x' })).toEqual([
      expect.stringMatching(/^error: /),
    ]);
  });
});
