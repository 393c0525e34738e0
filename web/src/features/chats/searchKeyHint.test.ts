import { describe, expect, it } from 'vitest';
import { searchKeyHint } from './searchKeyHint';

const MAC_SAFARI =
  'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15';
const WINDOWS_CHROME =
  'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36';
const LINUX_WEBKIT = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)';

describe('the search key hint', () => {
  it.each([
    ['macos', '⌘K', LINUX_WEBKIT],
    ['ios', '⌘K', LINUX_WEBKIT],
    ['linux', 'Ctrl K', LINUX_WEBKIT],
    ['windows', 'Ctrl K', WINDOWS_CHROME],
    ['web', '⌘K', MAC_SAFARI],
    ['web', 'Ctrl K', WINDOWS_CHROME],
  ] as const)('on %s reads %s', (os, hint, agent) => {
    expect(searchKeyHint(os, agent)).toBe(hint);
  });
});
