import type { ErrorCode } from '@kelo/shared';

/** A server error code, or `network` for a failure that never got an answer. */
export type ApiErrorCode = ErrorCode | 'network';

/** The page's failure record of a server call. */
export class ApiError extends Error {
  override readonly name = 'ApiError';

  constructor(
    /** The HTTP status; 0 when no answer came. */
    readonly status: number,
    readonly code: ApiErrorCode,
    message: string,
    readonly details?: unknown,
    readonly retryAfterSec?: number,
  ) {
    super(message);
  }

  get isNetwork(): boolean {
    return this.code === 'network';
  }

  /** A failure that says nothing of the request itself: the server is unreachable or struggling. */
  get isTransient(): boolean {
    return this.isNetwork || this.status >= 500 || this.code === 'rate_limited';
  }

  static network(message: string): ApiError {
    return new ApiError(0, 'network', message);
  }
}
