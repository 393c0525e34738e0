import { randomInt } from 'node:crypto';

import { OTP_CODE_LENGTH, OTP_RESEND_INTERVAL_SEC, OTP_TTL_SEC } from '@kelo/shared';

export interface OtpRequest {
  id: string;
  phone: string;
  deviceId: string;
  code: string;
  sentAt: number;
  expiresAt: number;
  /** Wrong entries so far for the current code. */
  attempts: number;
  /** Used up by a successful sign-in, or replaced by a newer request for the phone. */
  closed: boolean;
}

export interface SentCode {
  phone: string;
  requestId: string;
  code: string;
  sentAt: number;
  expiresAt: number;
}

/** One-time sign-in codes by request, and the last code sent to each phone. */
export class OtpStore {
  private readonly requests = new Map<string, OtpRequest>();
  private readonly lastByPhone = new Map<string, SentCode>();

  constructor(
    private readonly newId: () => string,
    private readonly now: () => number,
  ) {}

  /** Seconds until the phone may be sent another code; 0 when it may now. */
  resendWaitSec(phone: string, intervalSec = OTP_RESEND_INTERVAL_SEC): number {
    const last = this.lastByPhone.get(phone);
    if (!last) return 0;
    const readyAt = last.sentAt + intervalSec * 1000;
    return Math.max(0, Math.ceil((readyAt - this.now()) / 1000));
  }

  /** A new request with a new code; earlier open requests for the phone stop working. */
  open(phone: string, deviceId: string): OtpRequest {
    for (const request of this.requests.values()) {
      if (request.phone === phone) request.closed = true;
    }
    const request: OtpRequest = {
      id: this.newId(),
      phone,
      deviceId,
      code: '',
      sentAt: 0,
      expiresAt: 0,
      attempts: 0,
      closed: false,
    };
    this.requests.set(request.id, request);
    this.issueCode(request);
    return request;
  }

  get(id: string): OtpRequest | undefined {
    return this.requests.get(id);
  }

  /** A fresh code for the same request: new expiry, attempts counted from zero. */
  issueCode(request: OtpRequest): void {
    const now = this.now();
    request.code = String(randomInt(0, 10 ** OTP_CODE_LENGTH)).padStart(OTP_CODE_LENGTH, '0');
    request.sentAt = now;
    request.expiresAt = now + OTP_TTL_SEC * 1000;
    request.attempts = 0;
    this.lastByPhone.set(request.phone, {
      phone: request.phone,
      requestId: request.id,
      code: request.code,
      sentAt: request.sentAt,
      expiresAt: request.expiresAt,
    });
  }

  clear(): void {
    this.requests.clear();
    this.lastByPhone.clear();
  }

  lastSent(phone: string): SentCode | undefined {
    return this.lastByPhone.get(phone);
  }
}
