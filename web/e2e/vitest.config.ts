// The page's end-to-end suite: Debian's Chromium against the devserver (`npm run test:e2e`).
import { defineConfig } from 'vitest/config';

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
    testTimeout: 30_000,
    hookTimeout: 90_000,
  },
});
