import { defineProject } from 'vitest/config';
import { scaledMs } from '../scripts/test-scale.mjs';

export default defineProject({
  test: {
    name: 'web',
    // Vitest's own defaults, grown on a slower machine (scripts/test-scale.mjs).
    testTimeout: scaledMs(5_000),
    hookTimeout: scaledMs(10_000),
    expect: { poll: { timeout: scaledMs(1_000) } },
    include: ['src/**/*.test.{ts,tsx}'],
    setupFiles: ['src/testing/vitestSetup.ts'],
  },
});
