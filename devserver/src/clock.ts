/** The server's one source of "now", in milliseconds since the epoch. */
export interface Clock {
  now(): number;
}

export const systemClock: Clock = { now: () => Date.now() };

/**
 * A clock that only moves when told to: tests and the control API use it to pass
 * expiry windows (codes, tokens, two-step challenges) without sleeping.
 */
export class ManualClock implements Clock {
  private current: number;

  constructor(start: number = Date.now()) {
    this.current = start;
  }

  now(): number {
    return this.current;
  }

  advance(ms: number): number {
    this.current += ms;
    return this.current;
  }

  set(ms: number): number {
    this.current = ms;
    return this.current;
  }
}

export function isoTime(ms: number): string {
  return new Date(ms).toISOString();
}
