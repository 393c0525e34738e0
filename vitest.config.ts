import { defineConfig } from 'vitest/config';
import { scaledMs } from './scripts/test-scale.mjs';

export default defineConfig({
  test: {
    projects: [
      'packages/shared',
      'devserver',
      'web',
      {
        test: {
          name: 'scripts',
          // Vitest's own defaults, grown on a slower machine (scripts/test-scale.mjs).
          testTimeout: scaledMs(5_000),
          hookTimeout: scaledMs(10_000),
          include: ['scripts/*.test.mjs'],
        },
      },
    ],
  },
});
