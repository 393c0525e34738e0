// @vitest-environment happy-dom
import { act, cleanup, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { initPlatform } from '../platform';
import { DEFAULT_SETTINGS, useSettings, type SettingsValues } from '../stores';
import { NodePlatform } from '../testing/nodePlatform';
import { THEME_ANIMATING_CLASS, THEME_ANIMATION_MS, ThemeController } from './ThemeController';

/** The system's answers to media queries, switchable while the page runs. */
class FakeSystem {
  private readonly matches = new Map<string, boolean>();
  private readonly listeners = new Map<string, Set<() => void>>();

  set(query: string, value: boolean): void {
    this.matches.set(query, value);
    for (const listener of this.listeners.get(query) ?? []) listener();
  }

  readonly matchMedia = (query: string) => {
    const listeners = this.listeners.get(query) ?? new Set<() => void>();
    this.listeners.set(query, listeners);
    return {
      media: query,
      get matches() {
        return system.matches.get(query) ?? false;
      },
      addEventListener: (_type: string, listener: () => void) => listeners.add(listener),
      removeEventListener: (_type: string, listener: () => void) => listeners.delete(listener),
    } as unknown as MediaQueryList;
  };
}

let system: FakeSystem;
const DARK = '(prefers-color-scheme: dark)';
const REDUCED = '(prefers-reduced-motion: reduce)';
const root = document.documentElement;
const meta = () => document.querySelector('meta[name="color-scheme"]')?.getAttribute('content');
const animating = () => root.classList.contains(THEME_ANIMATING_CLASS);

function start(settings: Partial<SettingsValues>) {
  useSettings.setState({ ...structuredClone(DEFAULT_SETTINGS), ...settings });
  render(<ThemeController />);
}

let windowTheme: ReturnType<typeof vi.fn>;

beforeEach(async () => {
  const host = new NodePlatform();
  windowTheme = vi.spyOn(host, 'setWindowTheme');
  await initPlatform(host);
  vi.useFakeTimers();
  system = new FakeSystem();
  vi.stubGlobal('matchMedia', system.matchMedia);
  // The host document as it loads: light, and "light dark" for the form controls.
  root.setAttribute('data-theme', 'light');
  root.className = '';
  document.head.innerHTML = '<meta name="color-scheme" content="light dark">';
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  for (const name of ['data-theme', 'data-accent', 'data-font']) root.removeAttribute(name);
});

describe('the theme controller', () => {
  it('replaces the initial light by a stored dark with the colour animation', () => {
    start({ theme: 'dark' });
    expect(root.getAttribute('data-theme')).toBe('dark');
    expect(meta()).toBe('dark');
    expect(animating()).toBe(true);
    vi.advanceTimersByTime(THEME_ANIMATION_MS - 1);
    expect(animating()).toBe(true);
    vi.advanceTimersByTime(1);
    expect(animating()).toBe(false);
  });

  it("tells the window each theme the user picks, the system's as it is", () => {
    start({ theme: 'dark' });
    act(() => useSettings.getState().setTheme('system'));
    act(() => system.set(DARK, true));
    act(() => useSettings.getState().setTheme('light'));
    expect(windowTheme.mock.calls).toEqual([['dark'], ['system'], ['light']]);
  });

  it('leaves the initial light and its "light dark" alone when the theme is light', () => {
    start({ theme: 'system' });
    expect(root.getAttribute('data-theme')).toBe('light');
    expect(meta()).toBe('light dark');
    expect(animating()).toBe(false);
  });

  it.each([
    ['with motion', false, true],
    ['with reduced motion asked for', true, false],
  ])('follows the system switching to dark %s', (_case, reduced, animates) => {
    system.set(REDUCED, reduced);
    start({ theme: 'system' });
    act(() => system.set(DARK, true));
    expect(root.getAttribute('data-theme')).toBe('dark');
    expect(meta()).toBe('dark');
    expect(animating()).toBe(animates);
  });

  it('sets the first theme without animation on a root that had none', () => {
    root.removeAttribute('data-theme');
    start({ theme: 'dark' });
    expect(root.getAttribute('data-theme')).toBe('dark');
    expect(animating()).toBe(false);
  });

  it('a change before the removal cancels it and starts its own', () => {
    start({ theme: 'dark' });
    vi.advanceTimersByTime(200);
    act(() => useSettings.getState().setTheme('light'));
    // The first change's removal would have come now.
    vi.advanceTimersByTime(THEME_ANIMATION_MS - 200);
    expect(animating()).toBe(true);
    vi.advanceTimersByTime(200);
    expect(animating()).toBe(false);
    expect(root.getAttribute('data-theme')).toBe('light');
  });

  it.each([
    ['violet', 'md', null, null],
    ['blue', 'sm', 'blue', 'sm'],
    ['pink', 'lg', 'pink', 'lg'],
  ] as const)(
    'accent %s and size %s set data-accent %s, data-font %s',
    (accent, fontSize, a, f) => {
      root.setAttribute('data-accent', 'green');
      root.setAttribute('data-font', 'stale');
      start({ accent, fontSize });
      expect(root.getAttribute('data-accent')).toBe(a);
      expect(root.getAttribute('data-font')).toBe(f);
    },
  );
});
