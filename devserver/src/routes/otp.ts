import type { OtpChannel, OtpRequestResponse } from '@kelo/shared';
import {
  OTP_CODE_LENGTH,
  OTP_MAX_ATTEMPTS,
  OTP_TTL_SEC,
  otpChannelsResponseSchema,
  otpRequestBodySchema,
  otpRequestResponseSchema,
  otpResendBodySchema,
  otpVerifyBodySchema,
  otpVerifyResponseSchema,
} from '@kelo/shared';

import type { DevContext } from '../context.js';
import { HttpError } from '../http/errors.js';
import type { Route } from '../http/router.js';
import { defineRoute } from '../http/router.js';
import type { OtpRequest } from '../state/otp.js';
import { sameText } from '../totp.js';
import { afterFirstFactor } from './signIn.js';

/** Phone sign-in with one-time codes. Every channel delivers to the server's log here. */
export function otpRoutes(dev: DevContext): Route[] {
  const { state } = dev;

  const refuseUntilResendAllowed = (phone: string): void => {
    const wait = state.otp.resendWaitSec(phone, state.otpDelivery.resendIntervalSec);
    if (wait > 0) {
      throw new HttpError(
        429,
        'otp_resend_too_early',
        `a code was sent less than ${state.otpDelivery.resendIntervalSec} s ago`,
        {
          retryAfterSec: wait,
        },
      );
    }
  };

  const refuseClosedRegistration = (phone: string): void => {
    if (!state.appConfig.registrationOpen && !state.users.findByPhone(phone)) {
      throw new HttpError(403, 'registration_closed', 'new accounts are not being accepted');
    }
  };

  const deliver = (request: OtpRequest, asked: OtpChannel): OtpRequestResponse => {
    // The development channel: this log line is the only place a code is ever written.
    dev.log(
      `[otp] code ${request.code} for ${request.phone} (asked for ${asked}, sent to the console)`,
    );
    const { channel, resendAfterSec } = state.otpDelivery;
    return {
      requestId: request.id,
      // Tests may have the answer name the asked channel, as a server with real delivery does.
      channel: channel === 'console' ? 'console' : asked === 'telegram' ? 'telegram' : 'sms',
      codeLength: OTP_CODE_LENGTH,
      expiresInSec: OTP_TTL_SEC,
      resendAfterSec,
    };
  };

  const openRequest = (requestId: string, phone: string): OtpRequest => {
    const request = state.otp.get(requestId);
    if (!request || request.closed || request.phone !== phone) {
      throw new HttpError(
        400,
        'otp_expired',
        'no open code request for this number; ask for a new code',
      );
    }
    return request;
  };

  return [
    defineRoute({
      method: 'GET',
      path: '/v1/auth/otp/channels',
      auth: false,
      answer: otpChannelsResponseSchema,
      handle: () => state.otpChannels,
    }),

    defineRoute({
      method: 'POST',
      path: '/v1/auth/otp/request',
      auth: false,
      body: otpRequestBodySchema,
      answer: otpRequestResponseSchema,
      handle: ({ body }) => {
        refuseClosedRegistration(body.phone);
        refuseUntilResendAllowed(body.phone);
        return deliver(state.otp.open(body.phone, body.deviceId), body.channel);
      },
    }),

    defineRoute({
      method: 'POST',
      path: '/v1/auth/otp/resend',
      auth: false,
      body: otpResendBodySchema,
      answer: otpRequestResponseSchema,
      handle: ({ body }) => {
        const request = openRequest(body.requestId, body.phone);
        refuseUntilResendAllowed(body.phone);
        state.otp.issueCode(request);
        return deliver(request, body.channel);
      },
    }),

    defineRoute({
      method: 'POST',
      path: '/v1/auth/otp/verify',
      auth: false,
      body: otpVerifyBodySchema,
      answer: otpVerifyResponseSchema,
      handle: ({ body, ip }) => {
        const request = openRequest(body.requestId, body.phone);
        if (request.expiresAt <= dev.clock.now()) {
          throw new HttpError(400, 'otp_expired', 'the code has expired; ask for a new one');
        }
        if (request.attempts >= OTP_MAX_ATTEMPTS) {
          throw new HttpError(
            429,
            'otp_attempts_exceeded',
            'too many wrong codes; ask for a new one',
          );
        }
        if (!sameText(request.code, body.code)) {
          request.attempts += 1;
          throw new HttpError(400, 'otp_invalid', 'wrong code', {
            details: { remainingAttempts: OTP_MAX_ATTEMPTS - request.attempts },
          });
        }
        request.closed = true;

        const existing = state.users.findByPhone(body.phone);
        if (!existing) refuseClosedRegistration(body.phone);
        const user = existing ?? state.users.create(body.phone);
        return afterFirstFactor(dev, user, body.device, ip, !existing);
      },
    }),
  ];
}
