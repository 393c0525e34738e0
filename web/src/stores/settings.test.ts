import { afterEach, describe, expect, it, vi } from 'vitest';
import { MemoryStorage } from '../testing/memoryStorage';
import type { SettingsValues } from './settings';
import { createSettingsStore, DEFAULT_SETTINGS, SETTINGS_KEY } from './settings';

function storeOver(entry: string | undefined) {
  const storage = new MemoryStorage(entry === undefined ? {} : { [SETTINGS_KEY]: entry });
  return { storage, store: createSettingsStore(() => storage) };
}

function values(store: ReturnType<typeof createSettingsStore>): Record<string, unknown> {
  return Object.fromEntries(
    Object.entries(store.getState()).filter(([, value]) => typeof value !== 'function'),
  );
}

describe('settings store', () => {
  afterEach(() => {
    vi.restoreAllMocks();
  });

  it.each([
    ['no stored entry', undefined],
    ['an entry that is not JSON', '{"state": {"theme": "dark"'],
    ['an entry of another version', JSON.stringify({ state: { theme: 'dark' }, version: 2 })],
    ['an entry whose state is not an object', JSON.stringify({ state: 'dark', version: 1 })],
  ])('keeps the defaults for %s', (_case, entry) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const { store } = storeOver(entry);
    expect(values(store)).toEqual(DEFAULT_SETTINGS);
  });

  it('logs an error for an entry of another version and leaves it until the next change', () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    const entry = JSON.stringify({ state: { theme: 'dark' }, version: 2 });
    const { storage, store } = storeOver(entry);
    expect(logged).toHaveBeenCalled();
    expect(storage.getItem(SETTINGS_KEY)).toBe(entry);
    store.getState().setTheme('light');
    expect(JSON.parse(storage.getItem(SETTINGS_KEY) ?? '')).toMatchObject({ version: 1 });
  });

  it.each([
    ['version 1', 1],
    ['no version', undefined],
  ])('reads an entry with %s', (_case, version) => {
    const { store } = storeOver(
      JSON.stringify({ state: { theme: 'dark', incognito: true }, version }),
    );
    expect(store.getState()).toMatchObject({ theme: 'dark', incognito: true, accent: 'violet' });
  });

  it('replaces a default group whole with the stored one, without merging missing fields', () => {
    const audio = { noiseSuppression: false, echoCancellation: true, autoGainControl: true };
    const { store } = storeOver(JSON.stringify({ state: { audio }, version: 1 }));
    expect(store.getState().audio).toEqual(audio);
  });

  it('carries stored keys that are not settings, but never over an action', () => {
    const { store } = storeOver(
      JSON.stringify({ state: { futureSetting: 'x', setTheme: 'broken' }, version: 1 }),
    );
    expect(values(store)).toMatchObject({ futureSetting: 'x' });
    store.getState().setTheme('dark');
    expect(store.getState().theme).toBe('dark');
  });

  it('writes every setting with version 1 right after a change', () => {
    const { storage, store } = storeOver(undefined);
    store.getState().setDns({ mode: 'custom', url: 'https://dns.example/resolve' });
    const written = JSON.parse(storage.getItem(SETTINGS_KEY) ?? '') as {
      state: SettingsValues;
      version: number;
    };
    expect(written).toEqual({
      state: {
        ...DEFAULT_SETTINGS,
        dns: { mode: 'custom', url: 'https://dns.example/resolve' },
        dnsCustomUrl: 'https://dns.example/resolve',
      },
      version: 1,
    });
  });

  const CUSTOM = 'https://dns.example/resolve';
  it.each<[string, Record<string, unknown>, string | null]>([
    ['an older entry in the custom mode', { dns: { mode: 'custom', url: CUSTOM } }, CUSTOM],
    ['an older entry in the system mode', { dns: { mode: 'system' } }, null],
    [
      'an entry keeping it beside Google',
      { dns: { mode: 'google' }, dnsCustomUrl: CUSTOM },
      CUSTOM,
    ],
  ])('reads the custom DNS address of %s, and keeps it past another mode', (_case, state, url) => {
    const { storage, store } = storeOver(JSON.stringify({ state, version: 1 }));
    expect(store.getState().dnsCustomUrl).toBe(url);
    store.getState().setDns({ mode: 'system' });
    expect(createSettingsStore(() => storage).getState()).toMatchObject({
      dns: { mode: 'system' },
      dnsCustomUrl: url,
    });
  });

  it('replaces a whole group with set, and the stored values survive a reload', () => {
    const { storage, store } = storeOver(undefined);
    store.getState().set('camera', { resolution: '720p', fps: 60 });
    store.getState().setSendOnEnter(false);
    const reloaded = createSettingsStore(() => storage);
    expect(reloaded.getState()).toMatchObject({
      camera: { resolution: '720p', fps: 60 },
      sendOnEnter: false,
    });
  });

  it('does not share nested defaults between stores', () => {
    const first = storeOver(undefined).store;
    const second = storeOver(undefined).store;
    expect(first.getState().audio).not.toBe(second.getState().audio);
    expect(Object.isFrozen(first.getState().audio)).toBe(false);
  });
});
