// The page's IndexedDB database "kelo-chat": the outbox of unsent messages and the plaintext
// copies of end-to-end encrypted messages. Databases on users' machines carry the IndexedDB
// version ten times the schema version (10, then 20), so those numbers never change.
import type { DBSchema, IDBPDatabase } from 'idb';
import { wrap } from 'idb';
import type { DecryptedMessage, OutboxItem } from './records';

export const DB_NAME = 'kelo-chat';
export const SCHEMA_VERSION = 2;
export const DB_VERSION = SCHEMA_VERSION * 10;

export interface KeloChatSchema extends DBSchema {
  outbox: {
    key: string;
    value: OutboxItem;
    indexes: { chatId: string; createdAt: string };
  };
  decrypted: {
    key: string;
    value: DecryptedMessage;
    indexes: { chatId: string; createdAt: string };
  };
}

export type KeloChatDb = IDBPDatabase<KeloChatSchema>;

/** Brings a stored database of any older version up to date; older records stay. */
export function upgradeSchema(db: KeloChatDb, oldVersion: number): void {
  if (oldVersion < 10) {
    const outbox = db.createObjectStore('outbox', { keyPath: 'clientMsgId' });
    outbox.createIndex('chatId', 'chatId');
    outbox.createIndex('createdAt', 'createdAt');
  }
  if (oldVersion < 20) {
    const decrypted = db.createObjectStore('decrypted', { keyPath: 'id' });
    decrypted.createIndex('chatId', 'chatId');
    decrypted.createIndex('createdAt', 'createdAt');
  }
}

export interface LocalDbOptions {
  name?: string;
  /** Default: the page's `indexedDB`. */
  factory?: IDBFactory;
}

/** The outbox table as the outbox engine uses it. */
export interface OutboxTable {
  all(): Promise<OutboxItem[]>;
  put(item: OutboxItem): Promise<void>;
  delete(clientMsgId: string): Promise<void>;
  clear(): Promise<void>;
}

export interface DecryptedTable {
  get(id: string): Promise<DecryptedMessage | undefined>;
  put(message: DecryptedMessage): Promise<void>;
  clear(): Promise<void>;
  /** Up to `limit` records that `accept` takes, newest `createdAt` first. */
  findNewest(
    accept: (message: DecryptedMessage) => boolean,
    limit: number,
  ): Promise<DecryptedMessage[]>;
}

export class LocalDb {
  readonly name: string;
  private readonly factory: IDBFactory | undefined;
  private opening: Promise<KeloChatDb> | null = null;

  constructor(options: LocalDbOptions = {}) {
    this.name = options.name ?? DB_NAME;
    this.factory = options.factory;
  }

  /** Opened on first use and kept; a failed open is tried again on the next use. */
  open(): Promise<KeloChatDb> {
    this.opening ??= this.openNow().catch((failure: unknown) => {
      this.opening = null;
      throw failure;
    });
    return this.opening;
  }

  async close(): Promise<void> {
    const opening = this.opening;
    this.opening = null;
    if (opening) (await opening.catch(() => null))?.close();
  }

  readonly outbox: OutboxTable = {
    all: async () => (await this.open()).getAllFromIndex('outbox', 'createdAt'),
    put: async (item) => {
      await (await this.open()).put('outbox', item);
    },
    delete: async (clientMsgId) => (await this.open()).delete('outbox', clientMsgId),
    clear: async () => (await this.open()).clear('outbox'),
  };

  readonly decrypted: DecryptedTable = {
    get: async (id) => (await this.open()).get('decrypted', id),
    put: async (message) => {
      await (await this.open()).put('decrypted', message);
    },
    clear: async () => (await this.open()).clear('decrypted'),
    findNewest: async (accept, limit) => {
      const found: DecryptedMessage[] = [];
      if (limit <= 0) return found;
      const tx = (await this.open()).transaction('decrypted', 'readonly');
      let cursor = await tx.store.index('createdAt').openCursor(null, 'prev');
      while (cursor && found.length < limit) {
        if (accept(cursor.value)) found.push(cursor.value);
        cursor = await cursor.continue();
      }
      await tx.done;
      return found;
    },
  };

  private async openNow(): Promise<KeloChatDb> {
    const factory = this.factory ?? globalThis.indexedDB;
    const request = factory.open(this.name, DB_VERSION);
    request.addEventListener('upgradeneeded', (event) => {
      upgradeSchema(wrap(request.result) as unknown as KeloChatDb, event.oldVersion);
    });
    const db = (await wrap(request)) as unknown as KeloChatDb;
    // Another page of the origin opening a newer version waits for this one to let go; the
    // next use here opens again.
    db.addEventListener('versionchange', () => {
      db.close();
      this.opening = null;
    });
    return db;
  }
}
