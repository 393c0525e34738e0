// The last screen-share choice, remembered in the web view's storage. Whatever is stored is
// read leniently: an unknown quality is Full HD, any frame rate but 60 is 30, sound is on
// unless it was turned off.
import type { ScreenShareOptions } from '../../lib/calls';

export const SCREEN_SHARE_KEY = 'kelo.screenShare';

const STORED_QUALITIES = new Set(['720p', '1440p', '2160p']);

export function parseScreenShareChoice(text: string | null): ScreenShareOptions {
  let stored: unknown;
  try {
    stored = text === null ? null : JSON.parse(text);
  } catch {
    stored = null;
  }
  const fields = typeof stored === 'object' && stored !== null ? stored : {};
  const { quality, fps, audio } = fields as Record<string, unknown>;
  return {
    quality:
      typeof quality === 'string' && STORED_QUALITIES.has(quality)
        ? (quality as ScreenShareOptions['quality'])
        : '1080p',
    fps: fps === 60 ? 60 : 30,
    audio: audio !== false,
  };
}

export function readScreenShareChoice(): ScreenShareOptions {
  try {
    return parseScreenShareChoice(localStorage.getItem(SCREEN_SHARE_KEY));
  } catch {
    return parseScreenShareChoice(null);
  }
}

export function writeScreenShareChoice(choice: ScreenShareOptions): void {
  try {
    localStorage.setItem(SCREEN_SHARE_KEY, JSON.stringify(choice));
  } catch {
    // The choice is then simply not remembered.
  }
}
