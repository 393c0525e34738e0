import { describe, expect, it } from 'vitest';
import { ApiError } from './apiError';
import { createQueryClient, retryDelay, shouldRetry } from './queryClient';

describe('the server-state cache settings', () => {
  it.each([
    {
      case: 'a refusal (404)',
      failure: new ApiError(404, 'not_found', 'x'),
      count: 0,
      retry: false,
    },
    { case: 'a 429', failure: new ApiError(429, 'rate_limited', 'x'), count: 0, retry: false },
    {
      case: 'a 500, first retry',
      failure: new ApiError(500, 'internal', 'x'),
      count: 0,
      retry: true,
    },
    {
      case: 'a 500, second retry',
      failure: new ApiError(500, 'internal', 'x'),
      count: 1,
      retry: true,
    },
    {
      case: 'a 500 after two retries',
      failure: new ApiError(500, 'internal', 'x'),
      count: 2,
      retry: false,
    },
    { case: 'a transport failure', failure: ApiError.network('down'), count: 1, retry: true },
    { case: 'a broken answer', failure: new Error('schema'), count: 0, retry: true },
  ])('retries $case: $retry', ({ failure, count, retry }) => {
    expect(shouldRetry(count, failure)).toBe(retry);
  });

  it('waits 1 s, then 2 s, capped at 30 s, and keeps answers fresh for 30 s', () => {
    expect([0, 1, 10].map(retryDelay)).toEqual([1000, 2000, 30_000]);
    const defaults = createQueryClient().getDefaultOptions().queries;
    expect(defaults).toMatchObject({ staleTime: 30_000, refetchOnWindowFocus: false });
  });
});
