import { execFile } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { scaledMs, testScale } from './test-scale.mjs';

const SCRIPT = fileURLToPath(new URL('./test-scale.mjs', import.meta.url));
const run = promisify(execFile);

/** The CPU numbers this process may run on, from the kernel's list ("0-3,6"). */
function allowedCpus() {
  const list =
    /^Cpus_allowed_list:\s*(\S+)$/m.exec(readFileSync('/proc/self/status', 'utf8'))?.[1] ?? '';
  return list.split(',').flatMap((range) => {
    const [first, last = first] = range.split('-').map(Number);
    return Array.from({ length: last - first + 1 }, (_, n) => first + n);
  });
}

describe('testScale', () => {
  it.each([
    ['given', { KELO_TEST_SCALE: '3' }, 8, 3],
    ['given, a fraction', { KELO_TEST_SCALE: '1.5' }, 2, 1.5],
    ['given, on one core', { KELO_TEST_SCALE: '1' }, 1, 1],
    ['none, 16 cores', {}, 16, 1],
    ['none, 8 cores', {}, 8, 1],
    ['none, 4 cores', {}, 4, 2],
    ['none, 3 cores', {}, 3, 3],
    ['none, 2 cores', {}, 2, 4],
    ['none, 1 core', {}, 1, 8],
    ['none, no cores reported', {}, 0, 8],
    ['empty', { KELO_TEST_SCALE: '' }, 2, 4],
    ['not a number', { KELO_TEST_SCALE: 'fast' }, 2, 4],
    ['below 1', { KELO_TEST_SCALE: '0.5' }, 4, 2],
    ['zero', { KELO_TEST_SCALE: '0' }, 8, 1],
    ['negative', { KELO_TEST_SCALE: '-4' }, 1, 8],
    ['infinite', { KELO_TEST_SCALE: 'Infinity' }, 2, 4],
  ])('%s (%j) on %i cores is %d', (_case, env, cores, factor) => {
    expect(testScale(env, cores)).toBe(factor);
  });
});

describe('scaledMs', () => {
  afterEach(() => {
    vi.unstubAllEnvs();
  });

  it.each([
    ['1', 30_000, 30_000],
    ['4', 30_000, 120_000],
    ['2.5', 1_000, 2_500],
    ['1.5', 333, 500],
  ])('with the factor %s grows %i ms to %i', (factor, ms, grown) => {
    vi.stubEnv('KELO_TEST_SCALE', factor);
    expect(scaledMs(ms)).toBe(grown);
  });
});

describe('run directly', () => {
  const printed = async (prefix, env) => {
    const { stdout } = await run(prefix[0] ?? process.execPath, [...prefix.slice(1), SCRIPT], {
      env: { ...process.env, KELO_TEST_SCALE: '', ...env },
    });
    return stdout;
  };

  it('prints the given factor', async () => {
    expect(await printed([process.execPath], { KELO_TEST_SCALE: '3' })).toBe('3\n');
  });

  // taskset narrows the cores the process may run on, as a small machine has them: the first
  // one or two of those this process may use. Node starts there as slowly as on a machine of
  // that size, and those cores may be busy: the wait grows by the factor for one core.
  const allowed = allowedCpus();
  it.each(
    [
      ['one core', 1, '8\n'],
      ['two cores', 2, '4\n'],
    ].filter(([, count]) => allowed.length >= count),
  )(
    'on %s prints the factor for them',
    async (_cores, count, factor) => {
      const cpus = allowed.slice(0, count).join(',');
      expect(await printed(['taskset', '-c', cpus, process.execPath], {})).toBe(factor);
    },
    scaledMs(5_000) * testScale({}, 1),
  );
});
