import { IDBFactory } from 'fake-indexeddb';
import { describe, expect, it, vi } from 'vitest';
import { MemoryStorage } from '../testing/memoryStorage';
import { createWebVault, type VaultEnvironment } from './vault';

const SECRET = 'refresh-token-with-some-length-0123456789';

function environment(overrides: Partial<VaultEnvironment> = {}) {
  const env = {
    indexedDB: new IDBFactory(),
    subtle: crypto.subtle,
    localStorage: new MemoryStorage(),
    sessionStorage: new MemoryStorage(),
    ...overrides,
  };
  return env as typeof env & { localStorage: MemoryStorage; sessionStorage: MemoryStorage };
}

function deleteDatabase(factory: IDBFactory, name: string): Promise<void> {
  return new Promise((resolve, reject) => {
    const request = factory.deleteDatabase(name);
    request.onsuccess = () => resolve();
    request.onerror = () => reject(new Error('delete failed'));
  });
}

function readStoredKey(factory: IDBFactory): Promise<unknown> {
  return new Promise((resolve, reject) => {
    const open = factory.open('kelo-vault', 1);
    open.onerror = () => reject(new Error('open failed'));
    open.onsuccess = () => {
      const db = open.result;
      const get = db.transaction('keys', 'readonly').objectStore('keys').get('aes-gcm');
      get.onsuccess = () => {
        db.close();
        resolve(get.result);
      };
    };
  });
}

describe('the vault', () => {
  it('keeps a secret encrypted in local storage and reads it back', async () => {
    const env = environment();
    const vault = createWebVault(env);
    await vault.set('refresh_token', SECRET);
    await expect(vault.get('refresh_token')).resolves.toBe(SECRET);

    const entry = env.localStorage.getItem('kelo.vault.refresh_token') ?? '';
    expect(entry).not.toContain(SECRET);
    expect(JSON.stringify(env.localStorage.snapshot())).not.toContain(SECRET);
    const [iv, sealed] = entry.split('.');
    expect(Buffer.from(iv ?? '', 'base64')).toHaveLength(12);
    expect(Buffer.from(sealed ?? '', 'base64')).toHaveLength(SECRET.length + 16);
    expect(env.sessionStorage.length).toBe(0);
  });

  it('each write takes a fresh initialisation vector', async () => {
    const env = environment();
    const vault = createWebVault(env);
    await vault.set('e2ee_sk', 'same');
    const first = env.localStorage.getItem('kelo.vault.e2ee_sk');
    await vault.set('e2ee_sk', 'same');
    expect(env.localStorage.getItem('kelo.vault.e2ee_sk')).not.toBe(first);
  });

  it('holds one non-extractable AES-GCM key of 256 bits, found again by the next page', async () => {
    const env = environment();
    await createWebVault(env).set('e2ee_pk', 'pk');
    const key = (await readStoredKey(env.indexedDB)) as CryptoKey;
    expect(key).toBeInstanceOf(CryptoKey);
    expect(key.extractable).toBe(false);
    expect(key.algorithm).toEqual({ name: 'AES-GCM', length: 256 });
    expect([...key.usages].sort()).toEqual(['decrypt', 'encrypt']);
    await expect(createWebVault(env).get('e2ee_pk')).resolves.toBe('pk');
  });

  it('an entry made under a key that is gone reads as null and is deleted', async () => {
    const env = environment();
    await createWebVault(env).set('refresh_token', SECRET);
    await deleteDatabase(env.indexedDB, 'kelo-vault');
    await expect(createWebVault(env).get('refresh_token')).resolves.toBeNull();
    expect(env.localStorage.getItem('kelo.vault.refresh_token')).toBeNull();
  });

  it.each([
    {
      name: 'copied to another name',
      tamper: (s: MemoryStorage) =>
        s.setItem('kelo.vault.e2ee_sk', s.getItem('kelo.vault.refresh_token') ?? ''),
    },
    {
      name: 'altered',
      tamper: (s: MemoryStorage) => {
        const [iv, sealed] = (s.getItem('kelo.vault.refresh_token') ?? '').split('.');
        const bytes = Buffer.from(sealed ?? '', 'base64');
        bytes[0] = (bytes[0] ?? 0) ^ 1;
        s.setItem('kelo.vault.e2ee_sk', `${iv}.${bytes.toString('base64')}`);
      },
    },
    {
      name: 'without a dot',
      tamper: (s: MemoryStorage) => s.setItem('kelo.vault.e2ee_sk', 'AAAA'),
    },
    { name: 'not Base64', tamper: (s: MemoryStorage) => s.setItem('kelo.vault.e2ee_sk', '!!.??') },
  ])('an entry $name does not decrypt and is deleted', async ({ tamper }) => {
    const env = environment();
    const vault = createWebVault(env);
    await vault.set('refresh_token', SECRET);
    tamper(env.localStorage);
    await expect(vault.get('e2ee_sk')).resolves.toBeNull();
    expect(env.localStorage.getItem('kelo.vault.e2ee_sk')).toBeNull();
    await expect(vault.get('refresh_token')).resolves.toBe(SECRET);
  });

  it('a missing entry reads as null', async () => {
    await expect(createWebVault(environment()).get('refresh_token')).resolves.toBeNull();
  });

  it('delete removes the local and the session entry', async () => {
    const env = environment();
    env.sessionStorage.setItem('kelo.secure.refresh_token', 'old plain');
    const vault = createWebVault(env);
    await vault.set('refresh_token', SECRET);
    await vault.delete('refresh_token');
    expect(env.localStorage.getItem('kelo.vault.refresh_token')).toBeNull();
    expect(env.sessionStorage.getItem('kelo.secure.refresh_token')).toBeNull();
  });

  it('a local storage write that fails rejects set', async () => {
    const env = environment();
    env.localStorage.failWrites = true;
    await expect(createWebVault(env).set('refresh_token', SECRET)).rejects.toThrow();
  });
});

describe('without a vault key', () => {
  it.each([
    { name: 'no IndexedDB', overrides: { indexedDB: undefined } },
    { name: 'no WebCrypto', overrides: { subtle: undefined } },
  ])('$name: the secret lives in session storage', async ({ overrides }) => {
    const env = environment(overrides);
    const vault = createWebVault(env);
    await vault.set('refresh_token', SECRET);
    expect(env.sessionStorage.getItem('kelo.secure.refresh_token')).toBe(SECRET);
    expect(env.localStorage.length).toBe(0);
    await expect(vault.get('refresh_token')).resolves.toBe(SECRET);
  });

  it('a failed key load is remembered and shared by calls that started together', async () => {
    const failing = new IDBFactory();
    const open = vi.spyOn(failing, 'open').mockImplementation(() => {
      throw new Error('IndexedDB is disabled');
    });
    const env = environment({ indexedDB: failing });
    const vault = createWebVault(env);
    await Promise.all([vault.set('a', '1'), vault.get('b')]);
    await vault.set('c', '3');
    await expect(vault.get('a')).resolves.toBe('1');
    expect(open).toHaveBeenCalledTimes(1);
    expect(env.sessionStorage.snapshot()).toEqual({ 'kelo.secure.a': '1', 'kelo.secure.c': '3' });
  });

  it('two calls before the key exists share one load and one key', async () => {
    const env = environment();
    const open = vi.spyOn(env.indexedDB, 'open');
    const vault = createWebVault(env);
    await Promise.all([vault.set('a', '1'), vault.set('b', '2')]);
    expect(open).toHaveBeenCalledTimes(1);
    await expect(createWebVault(env).get('a')).resolves.toBe('1');
    await expect(createWebVault(env).get('b')).resolves.toBe('2');
  });
});
