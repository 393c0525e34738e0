// The page's one server-state cache and the settings its behaviour rests on.
import { QueryClient } from '@tanstack/react-query';
import { ApiError } from './apiError';

export const FRESH_MS = 30_000;
const MAX_RETRIES = 2;

/** A refusal (4xx) is never retried; anything else up to twice, after 1 s and then 2 s. */
export function shouldRetry(failureCount: number, failure: unknown): boolean {
  if (failure instanceof ApiError && failure.status >= 400 && failure.status < 500) return false;
  return failureCount < MAX_RETRIES;
}

export function retryDelay(attempt: number): number {
  return Math.min(1000 * 2 ** attempt, 30_000);
}

export function createQueryClient(): QueryClient {
  return new QueryClient({
    defaultOptions: {
      queries: {
        staleTime: FRESH_MS,
        refetchOnWindowFocus: false,
        retry: shouldRetry,
        retryDelay,
      },
    },
  });
}
