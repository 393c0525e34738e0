/** A source of numbers from 0 (included) to 1 (excluded). */
export type RandomSource = () => number;

const BACKOFF_BASE_MS = 500;
const BACKOFF_CAP_MS = 30_000;

/**
 * The wait before reconnection number `attempt` (0 for the first since the connection was last
 * online): min(30 s, 500 ms · 2^n), scaled by a random factor from 0.5 to 1, so clients that
 * lost the server together do not all come back in the same instant.
 */
export function backoffDelay(attempt: number, random: RandomSource = Math.random): number {
  const base = Math.min(BACKOFF_CAP_MS, BACKOFF_BASE_MS * 2 ** attempt);
  return Math.round(base * (0.5 + 0.5 * random()));
}
