// @vitest-environment happy-dom
// The page document's own script, which gives the document its theme before the first paint.
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { runInThisContext } from 'node:vm';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { SETTINGS_KEY } from '../stores/settings';

const html = readFileSync(fileURLToPath(import.meta.resolve('../../index.html')), 'utf8');
const inline = [...html.matchAll(/<script>([\s\S]*?)<\/script>/g)].map((found) => found[1]!);

function firstTheme(stored: string | null, systemDark: boolean): string | null {
  localStorage.clear();
  if (stored !== null) localStorage.setItem(SETTINGS_KEY, stored);
  document.documentElement.setAttribute('data-theme', 'light');
  vi.stubGlobal('matchMedia', (query: string) => ({
    matches: query === '(prefers-color-scheme: dark)' && systemDark,
  }));
  for (const body of inline) runInThisContext(body);
  return document.documentElement.getAttribute('data-theme');
}

const settings = (theme: string) => JSON.stringify({ state: { theme }, version: 1 });

describe('the theme before the first paint', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    localStorage.clear();
  });

  it.each([
    ['a stored dark theme', settings('dark'), false, 'dark'],
    ['a stored light theme on a dark system', settings('light'), true, 'light'],
    ['a stored system theme on a dark system', settings('system'), true, 'dark'],
    ['a stored system theme on a light system', settings('system'), false, 'light'],
    ['nothing stored on a dark system', null, true, 'dark'],
    ['an unreadable entry', '{"state":', true, 'light'],
  ])('%s', (_case, stored, systemDark, expected) => {
    expect(firstTheme(stored, systemDark)).toBe(expected);
  });
});
