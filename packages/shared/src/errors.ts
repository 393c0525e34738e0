import { z } from 'zod';
import { integerSchema } from './schemas/primitives';

/** The server's error codes, in their fixed order. */
export const ERROR_CODES = [
  'bad_request',
  'validation_failed',
  'unauthorized',
  'forbidden',
  'not_found',
  'conflict',
  'rate_limited',
  'captcha_required',
  'captcha_failed',
  'country_not_allowed',
  'otp_invalid',
  'otp_expired',
  'otp_attempts_exceeded',
  'otp_resend_too_early',
  'otp_delivery_failed',
  'session_revoked',
  'refresh_reused',
  'username_taken',
  'oauth_not_linked',
  'oauth_failed',
  'group_full',
  'payload_too_large',
  'calls_unavailable',
  'pin_limit',
  'two_factor_invalid',
  'account_banned',
  'registration_closed',
  'internal',
] as const;

export type ErrorCode = (typeof ERROR_CODES)[number];

/** The body of every failed REST answer. */
export const apiErrorSchema = z.object({
  error: z.object({
    code: z.enum(ERROR_CODES),
    message: z.string(),
    details: z.json().optional(),
    retryAfterSec: integerSchema.min(0).optional(),
  }),
});

export type ApiError = z.infer<typeof apiErrorSchema>;
