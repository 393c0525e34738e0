// The wait before a code may be sent again.

/** Whole seconds left (rounded up), never below 0. */
export function secondsLeft(sentAt: number, resendAfterSec: number, now: number): number {
  return Math.max(0, Math.ceil((sentAt + resendAfterSec * 1000 - now) / 1000));
}

/** "m:ss". */
export function countdownText(seconds: number): string {
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')}`;
}
