// Chooses the page's platform once, at start. Each implementation is its own chunk, loaded only
// when chosen: a browser never loads the bridge code, the desktop never loads the vault.
import type { Platform } from './types';

export type * from './types';

/** Fixed at load: the desktop host injects its bridge object before any page script runs. */
export const isDesktopHost: boolean =
  typeof window !== 'undefined' && window.__KELO_BRIDGE__ !== undefined;

let current: Platform | undefined;
let loading: Promise<Platform> | undefined;

export function initPlatform(override?: Platform): Promise<Platform> {
  if (override) {
    current = override;
    return Promise.resolve(override);
  }
  loading ??= loadPlatform().then((chosen) => {
    current = chosen;
    return chosen;
  });
  return loading;
}

async function loadPlatform(): Promise<Platform> {
  if (isDesktopHost) {
    const { createDesktopPlatform } = await import('./desktop');
    return createDesktopPlatform();
  }
  const { createWebPlatform } = await import('./web');
  return createWebPlatform();
}

export function platform(): Platform {
  if (!current) throw new Error('platform is not initialised');
  return current;
}
