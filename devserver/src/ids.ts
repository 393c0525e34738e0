import { randomBytes } from 'node:crypto';

import type { Clock } from './clock.js';

export type RandomSource = (size: number) => Buffer;

const COUNTER_MAX = 0xfff;
/** A fresh millisecond starts its counter in the lower half so at least 2048 ids fit in it. */
const COUNTER_SEED_MASK = 0x7ff;

/**
 * Makes lowercase UUIDv7 ids that sort as text in the order they were made, also within
 * one millisecond: the 12 rand_a bits hold a counter. When the counter runs out, or the clock
 * steps back, the timestamp is carried forward instead, so order never breaks.
 */
export function createIdGenerator(clock: Clock, random: RandomSource = randomBytes): () => string {
  let lastMs = -1;
  let counter = 0;

  return () => {
    let ms = Math.max(0, Math.floor(clock.now()));
    const seed = random(10);
    if (ms <= lastMs) {
      ms = lastMs;
      counter += 1;
      if (counter > COUNTER_MAX) {
        ms = lastMs + 1;
        counter = seed.readUInt16BE(0) & COUNTER_SEED_MASK;
      }
    } else {
      counter = seed.readUInt16BE(0) & COUNTER_SEED_MASK;
    }
    lastMs = ms;

    const bytes = Buffer.alloc(16);
    bytes.writeUIntBE(ms, 0, 6);
    bytes[6] = 0x70 | (counter >> 8);
    bytes[7] = counter & 0xff;
    seed.copy(bytes, 8, 2, 10);
    bytes[8] = 0x80 | ((bytes[8] ?? 0) & 0x3f);

    const hex = bytes.toString('hex');
    return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
  };
}

/** The millisecond timestamp an id was made at. */
export function uuidV7Time(id: string): number {
  return parseInt(id.replace(/-/g, '').slice(0, 12), 16);
}
