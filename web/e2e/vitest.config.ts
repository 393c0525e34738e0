// The page's end-to-end suite: Debian's Chromium against the devserver (`npm run test:e2e`).
import { defineConfig } from 'vitest/config';
import { scaledMs } from '../../scripts/test-scale.mjs';

export default defineConfig({
  test: {
    name: 'web-e2e',
    root: import.meta.dirname,
    include: ['**/*.test.ts'],
    globalSetup: ['globalSetup.ts'],
    pool: 'forks',
    // The desktop host's stand-in opens WebSockets itself; Node 20 needs the flag for that.
    execArgv: typeof WebSocket === 'undefined' ? ['--experimental-websocket'] : [],
    fileParallelism: false,
    // Grown with the machine's slowness (scripts/test-scale.mjs), as are Playwright's default
    // waits (support/browser.ts); a wait for a state may run long, never fail a slow machine.
    testTimeout: scaledMs(30_000),
    hookTimeout: scaledMs(90_000),
    expect: { poll: { timeout: scaledMs(5_000) } },
  },
});
