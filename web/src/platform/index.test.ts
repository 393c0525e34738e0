// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Platform } from './types';

async function freshChooser() {
  vi.resetModules();
  return import('./index');
}

afterEach(() => {
  delete window.__KELO_BRIDGE__;
});

describe('the platform chooser', () => {
  it('platform() before initPlatform has finished throws', async () => {
    const { initPlatform, platform } = await freshChooser();
    expect(() => platform()).toThrow('platform is not initialised');
    const pending = initPlatform();
    expect(() => platform()).toThrow('platform is not initialised');
    await pending;
    expect(platform().kind).toBe('web');
  });

  it.each([
    { bridge: undefined, desktop: false, kind: 'web' },
    { bridge: { os: { platform: 'linux', version: '6.1' } }, desktop: true, kind: 'desktop' },
  ])('with bridge $bridge: $kind', async ({ bridge, desktop, kind }) => {
    if (bridge) window.__KELO_BRIDGE__ = bridge;
    const { initPlatform, isDesktopHost, platform } = await freshChooser();
    expect(isDesktopHost).toBe(desktop);
    const chosen = await initPlatform();
    expect(chosen.kind).toBe(kind);
    expect(platform()).toBe(chosen);
    await expect(initPlatform()).resolves.toBe(chosen);
  });

  it('the bridge is looked for once, at load', async () => {
    const { isDesktopHost, initPlatform } = await freshChooser();
    window.__KELO_BRIDGE__ = { os: { platform: 'linux' } };
    expect(isDesktopHost).toBe(false);
    await expect(initPlatform()).resolves.toMatchObject({ kind: 'web' });
  });

  it('an override becomes the current platform', async () => {
    const { initPlatform, platform } = await freshChooser();
    const fake = { kind: 'web', os: 'web' } as Platform;
    await expect(initPlatform(fake)).resolves.toBe(fake);
    expect(platform()).toBe(fake);
  });
});
