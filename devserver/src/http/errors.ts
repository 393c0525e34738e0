import type { ErrorCode } from '@kelo/shared';

export interface ErrorExtra {
  details?: unknown;
  retryAfterSec?: number;
}

/** A failure a handler throws; the pipeline turns it into the contract's error body. */
export class HttpError extends Error {
  constructor(
    readonly status: number,
    readonly code: ErrorCode,
    message: string,
    readonly extra: ErrorExtra = {},
  ) {
    super(message);
    this.name = 'HttpError';
  }

  get body(): ErrorBody {
    return errorBody(this.code, this.message, this.extra);
  }
}

export interface ErrorBody {
  error: { code: ErrorCode; message: string; details?: unknown; retryAfterSec?: number };
}

export function errorBody(code: ErrorCode, message: string, extra: ErrorExtra = {}): ErrorBody {
  return {
    error: {
      code,
      message,
      ...(extra.details === undefined ? {} : { details: extra.details }),
      ...(extra.retryAfterSec === undefined ? {} : { retryAfterSec: extra.retryAfterSec }),
    },
  };
}

export const unauthorized = (message = 'missing, expired or unknown access token'): HttpError =>
  new HttpError(401, 'unauthorized', message);

export const notFound = (message: string): HttpError => new HttpError(404, 'not_found', message);

export const conflict = (message: string): HttpError => new HttpError(409, 'conflict', message);
