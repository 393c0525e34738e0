// Applies the user's theme, accent and message size to the root element, which every view's
// styling reads. Renders nothing.
import { useEffect, useLayoutEffect, useRef } from 'react';
import { useMediaQuery } from '../hooks';
import { platform } from '../platform';
import { useSettings, type Accent, type FontSize, type ThemePreference } from '../stores';

/** The class that makes every colour move while the theme changes (see the stylesheet). */
export const THEME_ANIMATING_CLASS = 'theme-animating';
/** A little longer than the 0.28 s colour transition. */
export const THEME_ANIMATION_MS = 320;

const DARK_QUERY = '(prefers-color-scheme: dark)';
const REDUCED_MOTION_QUERY = '(prefers-reduced-motion: reduce)';

export function resolveTheme(setting: ThemePreference, systemDark: boolean): 'light' | 'dark' {
  if (setting === 'system') return systemDark ? 'dark' : 'light';
  return setting;
}

function setOrRemove(name: string, value: string | null): void {
  const root = document.documentElement;
  if (value === null) root.removeAttribute(name);
  else root.setAttribute(name, value);
}

export function ThemeController(): null {
  const setting = useSettings((state) => state.theme);
  const accent = useSettings((state) => state.accent);
  const fontSize = useSettings((state) => state.fontSize);
  const systemDark = useMediaQuery(DARK_QUERY);
  const reducedMotion = useMediaQuery(REDUCED_MOTION_QUERY);
  const theme = resolveTheme(setting, systemDark);
  const removal = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  // Before paint, so no frame shows the old theme once the new one is known.
  useLayoutEffect(() => {
    const root = document.documentElement;
    const current = root.getAttribute('data-theme');
    // The theme the document was given before its first paint (and its "light dark"
    // colour-scheme) stands until a real change.
    if (current === theme) return;
    if (current !== null && !reducedMotion) {
      clearTimeout(removal.current);
      root.classList.add(THEME_ANIMATING_CLASS);
      removal.current = setTimeout(() => {
        root.classList.remove(THEME_ANIMATING_CLASS);
      }, THEME_ANIMATION_MS);
    }
    root.setAttribute('data-theme', theme);
    document.querySelector('meta[name="color-scheme"]')?.setAttribute('content', theme);
  }, [theme, reducedMotion]);

  // The host opens its next window in this theme, before the page has run.
  useEffect(() => {
    platform()
      .setWindowTheme(setting)
      .catch(() => {});
  }, [setting]);

  useLayoutEffect(() => setOrRemove('data-accent', accentAttribute(accent)), [accent]);
  useLayoutEffect(() => setOrRemove('data-font', fontAttribute(fontSize)), [fontSize]);

  useEffect(() => () => clearTimeout(removal.current), []);
  return null;
}

const accentAttribute = (accent: Accent) => (accent === 'violet' ? null : accent);
const fontAttribute = (size: FontSize) => (size === 'md' ? null : size);
