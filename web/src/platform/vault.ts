// The browser's secure store: secrets encrypted with a non-extractable AES-GCM key that lives in
// IndexedDB, the ciphertext in local storage. Without a usable key it falls back to session
// storage, which the browser clears with the tab.
import { base64ToBytes, bytesToBase64 } from './base64';
import type { SecureStore } from './types';

const DB_NAME = 'kelo-vault';
const DB_VERSION = 1;
const STORE = 'keys';
const KEY_ID = 'aes-gcm';
const VAULT_PREFIX = 'kelo.vault.';
const FALLBACK_PREFIX = 'kelo.secure.';
const IV_BYTES = 12;

export interface VaultEnvironment {
  indexedDB?: IDBFactory | undefined;
  subtle?: SubtleCrypto | undefined;
  localStorage: Storage;
  sessionStorage: Storage;
}

function browserEnvironment(): VaultEnvironment {
  return {
    indexedDB: globalThis.indexedDB,
    subtle: globalThis.crypto?.subtle,
    localStorage: globalThis.localStorage,
    sessionStorage: globalThis.sessionStorage,
  };
}

export function createWebVault(env: VaultEnvironment = browserEnvironment()): SecureStore {
  // The outcome is remembered, a failure included: it is not retried during the page's life.
  let keyLoad: Promise<CryptoKey | null> | undefined;
  const vaultKey = () => (keyLoad ??= loadVaultKey(env));
  const encoder = new TextEncoder();

  return {
    async get(name) {
      const key = await vaultKey();
      if (!key || !env.subtle) return env.sessionStorage.getItem(FALLBACK_PREFIX + name);
      const entry = env.localStorage.getItem(VAULT_PREFIX + name);
      if (entry === null) return null;
      try {
        const dot = entry.indexOf('.');
        if (dot < 0) throw new Error('malformed vault entry');
        const plain = await env.subtle.decrypt(
          {
            name: 'AES-GCM',
            iv: base64ToBytes(entry.slice(0, dot)),
            additionalData: encoder.encode(name),
          },
          key,
          base64ToBytes(entry.slice(dot + 1)),
        );
        return new TextDecoder().decode(plain);
      } catch {
        // Made under another key (the vault database was replaced), altered, or copied from
        // another name: it can never be read again.
        env.localStorage.removeItem(VAULT_PREFIX + name);
        return null;
      }
    },

    async set(name, value) {
      const key = await vaultKey();
      if (!key || !env.subtle) {
        env.sessionStorage.setItem(FALLBACK_PREFIX + name, value);
        return;
      }
      const iv = crypto.getRandomValues(new Uint8Array(IV_BYTES));
      const sealed = await env.subtle.encrypt(
        { name: 'AES-GCM', iv, additionalData: encoder.encode(name) },
        key,
        encoder.encode(value),
      );
      env.localStorage.setItem(
        VAULT_PREFIX + name,
        `${bytesToBase64(iv)}.${bytesToBase64(new Uint8Array(sealed))}`,
      );
    },

    delete(name) {
      env.localStorage.removeItem(VAULT_PREFIX + name);
      env.sessionStorage.removeItem(FALLBACK_PREFIX + name);
      return Promise.resolve();
    },
  };
}

async function loadVaultKey(env: VaultEnvironment): Promise<CryptoKey | null> {
  const { indexedDB: idb, subtle } = env;
  if (!idb || !subtle) return null;
  let db: IDBDatabase | undefined;
  try {
    db = await openVaultDb(idb);
    const stored = await settle<unknown>(
      db.transaction(STORE, 'readonly').objectStore(STORE).get(KEY_ID),
    );
    if (isCryptoKey(stored)) return stored;
    const key = await subtle.generateKey({ name: 'AES-GCM', length: 256 }, false, [
      'encrypt',
      'decrypt',
    ]);
    const write = db.transaction(STORE, 'readwrite');
    write.objectStore(STORE).put(key, KEY_ID);
    await committed(write);
    return key;
  } catch {
    return null;
  } finally {
    db?.close();
  }
}

function isCryptoKey(value: unknown): value is CryptoKey {
  return typeof CryptoKey !== 'undefined' && value instanceof CryptoKey;
}

function openVaultDb(idb: IDBFactory): Promise<IDBDatabase> {
  const request = idb.open(DB_NAME, DB_VERSION);
  request.onupgradeneeded = () => {
    if (!request.result.objectStoreNames.contains(STORE)) request.result.createObjectStore(STORE);
  };
  return settle(request);
}

function settle<T>(request: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error ?? new Error('IndexedDB request failed'));
  });
}

function committed(transaction: IDBTransaction): Promise<void> {
  return new Promise((resolve, reject) => {
    transaction.oncomplete = () => resolve();
    transaction.onerror = () => reject(transaction.error ?? new Error('IndexedDB request failed'));
    transaction.onabort = () => reject(transaction.error ?? new Error('IndexedDB request failed'));
  });
}
