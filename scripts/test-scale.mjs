// How much slower than the reference machine (8 cores) the tests may run here: the one factor by
// which every suite's time-outs grow. KELO_TEST_SCALE, when set (scripts/test.sh sets it once
// for all the steps), wins; otherwise it follows the cores this process may run on, which
// `taskset` narrows. Run directly, it prints the factor.
import { availableParallelism } from 'node:os';
import { pathToFileURL } from 'node:url';

const REFERENCE_CORES = 8;

/** The factor: 1 on eight cores or more, 4 on two, never below 1. */
export function testScale(env = process.env, cores = availableParallelism()) {
  const given = Number(env.KELO_TEST_SCALE);
  if (Number.isFinite(given) && given >= 1) return given;
  return Math.max(1, Math.ceil(REFERENCE_CORES / Math.max(1, cores)));
}

/** `ms` grown by the factor. */
export function scaledMs(ms) {
  return Math.round(ms * testScale());
}

if (import.meta.url === pathToFileURL(process.argv[1] ?? '').href) {
  console.log(testScale());
}
