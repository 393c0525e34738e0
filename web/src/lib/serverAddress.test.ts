import { afterEach, describe, expect, it, vi } from 'vitest';
import { MemoryStorage } from '../testing/memoryStorage';
import {
  API_URL_KEY,
  APP_VERSION,
  applyApiUrlChange,
  DEFAULT_API_URL,
  LAN_KEPT_KEY,
  onBeforeServerChange,
  realtimeUrl,
  resolveServerAddress,
  settleDroppedAddress,
  validateApiUrl,
} from './serverAddress';

const PUBLIC_DEFAULT = 'https://api.kelo.chat';

const unregister: (() => void)[] = [];
function hook(run: (change: { from: string; to: string }) => Promise<void> | void) {
  const spy = vi.fn(run);
  unregister.push(onBeforeServerChange(spy));
  return spy;
}

afterEach(() => {
  for (const stop of unregister.splice(0)) stop();
});

describe('the address at load', () => {
  // prettier-ignore
  it.each<{ name: string; stored: Record<string, string>; expected: string }>([
    { name: 'no override', stored: {}, expected: PUBLIC_DEFAULT },
    { name: 'a public override', stored: { [API_URL_KEY]: ' https://other.example/api// ' }, expected: 'https://other.example/api' },
    { name: 'a private override with the keep flag', stored: { [API_URL_KEY]: 'http://192.168.1.5:8080', [LAN_KEPT_KEY]: '1' }, expected: 'http://192.168.1.5:8080' },
    { name: 'a text that is no URL', stored: { [API_URL_KEY]: 'not a url' }, expected: 'not a url' },
  ])('$name gives $expected', ({ stored, expected }) => {
    const address = resolveServerAddress(PUBLIC_DEFAULT, new MemoryStorage(stored));
    expect(address).toEqual({ apiUrl: expected });
  });

  it.each([
    'http://localhost:3000',
    'http://127.0.0.1:8787',
    'http://10.1.2.3',
    'http://192.168.0.10:8080/',
    'http://172.16.0.1',
    'http://172.31.255.254',
    'http://[::1]:8787',
  ])('a private override %s is dropped while the default is public', (stored) => {
    for (const kept of [undefined, '']) {
      const storage = new MemoryStorage({
        [API_URL_KEY]: stored,
        ...(kept === undefined ? {} : { [LAN_KEPT_KEY]: kept }),
      });
      expect(resolveServerAddress(PUBLIC_DEFAULT, storage)).toEqual({
        apiUrl: PUBLIC_DEFAULT,
        dropped: stored.replace(/\/$/, ''),
      });
    }
  });

  it.each(['http://172.15.0.1', 'http://172.32.0.1', 'http://11.0.0.1', 'http://192.169.0.1'])(
    'a public-looking override %s is kept',
    (stored) => {
      const storage = new MemoryStorage({ [API_URL_KEY]: stored });
      expect(resolveServerAddress(PUBLIC_DEFAULT, storage).apiUrl).toBe(stored);
    },
  );

  it('nothing is dropped when the default itself is private', () => {
    const storage = new MemoryStorage({ [API_URL_KEY]: 'http://192.168.1.5:8080' });
    expect(resolveServerAddress('http://127.0.0.1:8787', storage)).toEqual({
      apiUrl: 'http://192.168.1.5:8080',
    });
  });

  it('storage that cannot be read gives the default', () => {
    const storage = new MemoryStorage({ [API_URL_KEY]: 'https://other.example' });
    storage.failReads = true;
    expect(resolveServerAddress(PUBLIC_DEFAULT, storage)).toEqual({ apiUrl: PUBLIC_DEFAULT });
  });
});

describe('a dropped address', () => {
  it('ends the old session, then forgets the address', async () => {
    const storage = new MemoryStorage({ [API_URL_KEY]: 'http://10.0.0.2:8787' });
    const seenStored: (string | null)[] = [];
    const signOut = hook(() => {
      seenStored.push(storage.getItem(API_URL_KEY));
    });
    await settleDroppedAddress(
      { apiUrl: PUBLIC_DEFAULT, dropped: 'http://10.0.0.2:8787' },
      storage,
    );
    expect(signOut).toHaveBeenCalledWith({ from: 'http://10.0.0.2:8787', to: PUBLIC_DEFAULT });
    expect(seenStored).toEqual(['http://10.0.0.2:8787']);
    expect(storage.getItem(API_URL_KEY)).toBeNull();
  });

  it('keeps the address when the sign-out fails, so the next load tries again', async () => {
    const storage = new MemoryStorage({ [API_URL_KEY]: 'http://10.0.0.2:8787' });
    hook(() => Promise.reject(new Error('store locked')));
    await expect(
      settleDroppedAddress({ apiUrl: PUBLIC_DEFAULT, dropped: 'http://10.0.0.2:8787' }, storage),
    ).rejects.toThrow('store locked');
    expect(storage.getItem(API_URL_KEY)).toBe('http://10.0.0.2:8787');
  });

  it('nothing dropped: no hook runs', async () => {
    const signOut = hook(() => {});
    await settleDroppedAddress({ apiUrl: PUBLIC_DEFAULT }, new MemoryStorage());
    expect(signOut).not.toHaveBeenCalled();
  });
});

describe('derived values', () => {
  it.each([
    ['http://127.0.0.1:8787', 'ws://127.0.0.1:8787/v1/ws'],
    ['https://api.kelo.chat', 'wss://api.kelo.chat/v1/ws'],
  ])('the realtime address of %s is %s', (api, ws) => {
    expect(realtimeUrl(api)).toBe(ws);
  });

  it('a development build without the setting talks to the local devserver', () => {
    expect(DEFAULT_API_URL).toBe('http://127.0.0.1:8787');
  });

  it('the version is the web package version', () => {
    expect(APP_VERSION).toBe('0.3.0');
  });
});

describe('validateApiUrl', () => {
  it.each([
    { typed: ' https://api.example.com/some/path/ ', expected: 'https://api.example.com' },
    { typed: 'https://api.example.com:443/', expected: 'https://api.example.com' },
    { typed: 'http://192.168.1.5:8080/x?y#z', expected: 'http://192.168.1.5:8080' },
    { typed: 'HTTP://Example.COM', expected: 'http://example.com' },
    { typed: 'api.example.com', expected: undefined },
    { typed: 'ftp://files.example.com', expected: undefined },
    { typed: 'javascript:alert(1)', expected: undefined },
    { typed: '', expected: undefined },
  ])('$typed gives $expected', ({ typed, expected }) => {
    expect(validateApiUrl(typed)).toBe(expected);
  });
});

describe('changeApiUrl', () => {
  function context(current: string, initial: Record<string, string> = {}) {
    const storage = new MemoryStorage(initial);
    const reload = vi.fn();
    return { storage, reload, context: { current, defaultUrl: PUBLIC_DEFAULT, storage, reload } };
  }

  /** A private address in use, stored with the flag that keeps it. */
  const keptLanAddress = () =>
    context('http://10.0.0.2', { [API_URL_KEY]: 'http://10.0.0.2', [LAN_KEPT_KEY]: '1' });

  it('stores a chosen address with the keep flag, ends the session, then reloads', async () => {
    const { storage, reload, context: ctx } = context(PUBLIC_DEFAULT);
    const order: string[] = [];
    reload.mockImplementation(() => order.push('reload'));
    const signOut = hook(async () => {
      order.push(`sign-out with stored ${storage.getItem(API_URL_KEY)}`);
      await Promise.resolve();
    });
    await applyApiUrlChange('http://192.168.1.5:8080/', ctx);
    expect(storage.snapshot()).toEqual({
      [API_URL_KEY]: 'http://192.168.1.5:8080',
      [LAN_KEPT_KEY]: '1',
    });
    expect(signOut).toHaveBeenCalledWith({ from: PUBLIC_DEFAULT, to: 'http://192.168.1.5:8080' });
    expect(order).toEqual(['sign-out with stored http://192.168.1.5:8080', 'reload']);
  });

  it.each([
    { name: 'the default address itself', address: PUBLIC_DEFAULT },
    { name: 'the default with a trailing slash', address: `${PUBLIC_DEFAULT}/` },
    { name: 'none', address: undefined },
  ])('$name removes both keys and goes back to the default', async ({ address }) => {
    const { storage, reload, context: ctx } = keptLanAddress();
    const signOut = hook(() => {});
    await applyApiUrlChange(address, ctx);
    expect(storage.snapshot()).toEqual({});
    expect(signOut).toHaveBeenCalledWith({ from: 'http://10.0.0.2', to: PUBLIC_DEFAULT });
    expect(reload).toHaveBeenCalledOnce();
  });

  it('the address already in use reloads without ending the session', async () => {
    const { reload, context: ctx } = context('https://other.example');
    const signOut = hook(() => {});
    await applyApiUrlChange('https://other.example', ctx);
    expect(signOut).not.toHaveBeenCalled();
    expect(reload).toHaveBeenCalledOnce();
  });

  it('storage that cannot be written: no sign-out, no reload', async () => {
    const { storage, reload, context: ctx } = context(PUBLIC_DEFAULT);
    storage.failWrites = true;
    const signOut = hook(() => {});
    await expect(applyApiUrlChange('https://other.example', ctx)).rejects.toThrow();
    expect(signOut).not.toHaveBeenCalled();
    expect(reload).not.toHaveBeenCalled();
  });

  it('a sign-out that fails puts the old address back and does not reload', async () => {
    const { storage, reload, context: ctx } = keptLanAddress();
    hook(() => Promise.reject(new Error('store locked')));
    await expect(applyApiUrlChange('https://other.example', ctx)).rejects.toThrow('store locked');
    expect(storage.snapshot()).toEqual({ [API_URL_KEY]: 'http://10.0.0.2', [LAN_KEPT_KEY]: '1' });
    expect(reload).not.toHaveBeenCalled();
  });
});
