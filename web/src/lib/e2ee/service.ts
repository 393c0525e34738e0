// The page's encryption service: the device's key pair and its registration, sealing a payload
// for every device of a chat, opening received messages, and the memory of opened plaintexts
// (in memory for the page's life, and as copies in the local database).
import type { DeviceKey, Envelope, Message } from '@kelo/shared';
import type { SecureStore } from '../../platform';
import type { Api } from '../api';
import type { DecryptedMessage, DecryptedTable, OutboxFile } from '../db';
import {
  DEVICES_TTL_MS,
  NO_PEER_KEY_TEXT,
  NOT_READY_TEXT,
  PUBLIC_KEY_ENTRY,
  SECRET_KEY_ENTRY,
} from './constants';
import { E2eeUnavailableError } from './errors';
import { checkedFiles, decodePayload, encodePayload } from './payload';
import {
  cryptoReady,
  deserializeSecret,
  envelopeAd,
  generateKeyPair,
  openFrom,
  safetyNumber,
  sealFor,
  serializeSecret,
} from './primitives';
import type { E2eePayload, KeyPair } from './types';

export interface E2eeDeps {
  api: { keys: Pick<Api['keys'], 'register' | 'forChat'> };
  secureStore: SecureStore;
  db: { decrypted: DecryptedTable };
  /** The installation's device id. */
  deviceId: () => string;
  /**
   * The user ids of the chat's members as this client knows them (a direct chat's peer, a
   * group's members); only their device keys are sealed for.
   */
  members: (chatId: string) => Promise<readonly string[]>;
  /** Default: `Date.now`. */
  now?: () => number;
}

/** One hit of the local search over plaintext copies. */
export interface LocalSearchHit {
  id: string;
  chatId: string;
  body: string;
  createdAt: string;
}

interface Identity {
  keyPair: KeyPair;
  /** The server's id of the registered public key: what envelopes name. */
  keyId: string;
}

interface KeptDevices {
  list: DeviceKey[];
  fetchedAt: number;
}

type MemoSource = Pick<Message, 'id' | 'editedAt'>;

/** What `remember` needs of a message: its own sealed attachments bound the files kept. */
export type RememberedMessage = Pick<
  Message,
  'id' | 'chatId' | 'senderId' | 'editedAt' | 'createdAt' | 'attachments'
>;

type Recipient = Pick<DeviceKey, 'id' | 'userId' | 'publicKey'>;

/** An edit changes the key, so an edited message is opened again. */
const memoKey = (message: MemoSource): string => `${message.id}:${message.editedAt ?? ''}`;

/** Attachment ids repeat across messages (a forward copies them): secrets are kept per message. */
const fileKey = (messageId: string, attachmentId: string): string => `${messageId}/${attachmentId}`;

/** Work begun before a reset that must not go on writing. */
class Superseded extends Error {}

const byNewest = (a: LocalSearchHit, b: LocalSearchHit): number =>
  a.createdAt < b.createdAt ? 1 : a.createdAt > b.createdAt ? -1 : 0;

export class E2ee {
  private identity: Identity | null = null;
  private readonly devices = new Map<string, KeptDevices>();
  private readonly plain = new Map<string, E2eePayload | null>();
  private readonly files = new Map<string, OutboxFile>();
  /**
   * Bumped by every reset. Work that began under an older epoch (an init waiting for the
   * secure store or the server, an opening waiting for a device list, a copy not yet written)
   * never writes anything afterwards.
   */
  private epoch = 0;
  /** Writes to the secure store and the local database still in flight; a reset waits for them. */
  private readonly writes = new Set<Promise<void>>();
  private resetting: Promise<void> = Promise.resolve();
  private readonly now: () => number;

  constructor(private readonly deps: E2eeDeps) {
    this.now = deps.now ?? Date.now;
  }

  /** Sets up the device identity; a reset meanwhile ends it quietly with nothing kept. */
  async init(): Promise<void> {
    const epoch = this.epoch;
    try {
      await this.resetting;
      await cryptoReady();
      const keyPair = await this.loadOrCreateKeyPair(epoch);
      const registered = await this.deps.api.keys.register({
        deviceId: this.deps.deviceId(),
        publicKey: keyPair.publicKey,
      });
      this.ensureCurrent(epoch);
      this.identity = { keyPair, keyId: registered.id };
    } catch (failure) {
      if (failure instanceof Superseded) return;
      throw failure;
    }
  }

  /**
   * Forgets the identity, the device lists, every plaintext and the stored key pair. With
   * `keepCopies` the plaintext copies in the database stay, for the same user's next session.
   */
  reset(options: { keepCopies?: boolean } = {}): Promise<void> {
    this.epoch += 1;
    this.identity = null;
    this.devices.clear();
    this.plain.clear();
    this.files.clear();
    // Writes begun before now land first, so the deletions below are the last word.
    const inFlight = [...this.writes];
    const run = this.resetting.then(async () => {
      await Promise.all(inFlight);
      const failures: unknown[] = [];
      const attempt = async (step: () => Promise<void>) => {
        try {
          await step();
        } catch (failure) {
          failures.push(failure);
        }
      };
      await attempt(() => this.deps.secureStore.delete(SECRET_KEY_ENTRY));
      await attempt(() => this.deps.secureStore.delete(PUBLIC_KEY_ENTRY));
      if (!options.keepCopies) await attempt(() => this.deps.db.decrypted.clear());
      if (failures.length > 0) throw failures[0];
    });
    this.resetting = run.catch(() => undefined);
    return run;
  }

  /**
   * Forgets every opened plaintext, in memory and as stored copies, so the next views open their
   * messages again and store new copies; the identity, the device lists and the file secrets stay.
   */
  async forgetOpened(): Promise<void> {
    this.plain.clear();
    // A copy being written now must not land after the table was emptied.
    await Promise.all([...this.writes]);
    await this.deps.db.decrypted.clear();
  }

  /**
   * One envelope per active device key of the chat's members, the sender's own device included.
   * A key the server lists under anyone else gets nothing.
   */
  async seal(
    chatId: string,
    clientMsgId: string,
    ownUserId: string,
    payload: E2eePayload,
  ): Promise<Envelope[]> {
    const identity = this.identity;
    if (!identity) throw new E2eeUnavailableError(NOT_READY_TEXT);
    const epoch = this.epoch;
    const members = await this.deps.members(chatId);
    const recipients = await this.recipients(chatId, identity, ownUserId, members, epoch);
    if (epoch !== this.epoch) throw new E2eeUnavailableError(NOT_READY_TEXT);
    if (!recipients.some((key) => key.userId !== ownUserId)) {
      throw new E2eeUnavailableError(NO_PEER_KEY_TEXT);
    }
    const plaintext = encodePayload(payload);
    return recipients.map((recipient) => {
      const ad = envelopeAd(chatId, clientMsgId, identity.keyId, recipient.id);
      const sealed = sealFor(identity.keyPair, recipient.publicKey, plaintext, ad);
      return {
        senderDeviceId: identity.keyId,
        recipientDeviceId: recipient.id,
        ciphertext: sealed.ciphertext,
        nonce: sealed.nonce,
      };
    });
  }

  /**
   * Keeps an opened (or just sent) message's payload, its file secrets and a plaintext copy. Only
   * the files of the message's own sealed attachments are kept: a payload naming anything else
   * must not plant a secret for another message's file.
   */
  remember(message: RememberedMessage, payload: E2eePayload) {
    const sealed = new Set(
      message.attachments.filter((item) => item.encrypted).map((item) => item.id),
    );
    const files = (payload.files ?? []).filter((file) => sealed.has(file.attachmentId));
    this.plain.set(memoKey(message), { ...payload, ...(payload.files ? { files } : {}) });
    for (const file of files) this.files.set(fileKey(message.id, file.attachmentId), file);
    const copy: DecryptedMessage = {
      id: message.id,
      chatId: message.chatId,
      senderId: message.senderId,
      body: payload.text ?? '',
      files,
      createdAt: message.createdAt,
    };
    const epoch = this.epoch;
    this.track(epoch, async () => {
      await this.resetting;
      this.ensureCurrent(epoch);
      await this.deps.db.decrypted.put(copy);
    }).catch((failure: unknown) => {
      if (failure instanceof Superseded) return;
      // Not awaited by anyone: the message is shown all the same, only the copy is missing.
      console.warn('e2ee: the plaintext copy of a message was not stored', failure);
    });
  }

  /** The secret of one sealed attachment of an opened message. */
  fileSecret(messageId: string, attachmentId: string): OutboxFile | undefined {
    return this.files.get(fileKey(messageId, attachmentId));
  }

  /**
   * The message with `body` replaced by its opened text, or null when it cannot be opened. A
   * failed device-list request or database read rejects, and nothing is remembered then.
   */
  async open(message: Message): Promise<Message> {
    if (message.kind !== 'encrypted' || message.deletedAt !== null) return message;
    const identity = this.identity;
    if (!identity) return { ...message, body: null };
    const epoch = this.epoch;
    const key = memoKey(message);
    let payload = this.plain.get(key);
    if (payload === undefined) {
      payload = await this.decrypt(message, identity, epoch);
      // Signed out meanwhile: nothing of the old session is kept or shown.
      if (epoch !== this.epoch) return { ...message, body: null };
      if (payload) this.remember(message, payload);
      else this.plain.set(key, null);
    }
    return { ...message, body: payload?.text ?? null };
  }

  openAll(messages: readonly Message[]): Promise<Message[]> {
    return Promise.all(messages.map((message) => this.open(message)));
  }

  /** False only when opening this message, at its current edit, has already failed. */
  canRead(message: MemoSource): boolean {
    return this.plain.get(memoKey(message)) !== null;
  }

  /**
   * Over exactly the keys a message of this direct chat is sealed for. Null without an identity
   * or when the peer has no active device key.
   */
  async safetyNumberFor(
    chatId: string,
    ownUserId: string,
    peerUserId: string,
  ): Promise<string | null> {
    const identity = this.identity;
    if (!identity) return null;
    const epoch = this.epoch;
    const recipients = await this.recipients(chatId, identity, ownUserId, [peerUserId], epoch);
    const keysOf = (userId: string) =>
      recipients.filter((key) => key.userId === userId).map((key) => key.publicKey);
    const peerKeys = keysOf(peerUserId);
    if (peerKeys.length === 0) return null;
    return safetyNumber([
      { userId: ownUserId, publicKeys: keysOf(ownUserId) },
      { userId: peerUserId, publicKeys: peerKeys },
    ]);
  }

  /** The newest plaintext copies whose body holds the query, newest first. */
  async searchLocal(query: string, limit = 20): Promise<LocalSearchHit[]> {
    const needle = query.trim().toLowerCase();
    if (needle.length < 2) return [];
    const found = await this.deps.db.decrypted.findNewest(
      (copy) => copy.body.toLowerCase().includes(needle),
      limit,
    );
    return found
      .map(({ id, chatId, body, createdAt }) => ({ id, chatId, body, createdAt }))
      .sort(byNewest);
  }

  private async loadOrCreateKeyPair(epoch: number): Promise<KeyPair> {
    const store = this.deps.secureStore;
    const secretText = await store.get(SECRET_KEY_ENTRY);
    const publicKey = await store.get(PUBLIC_KEY_ENTRY);
    this.ensureCurrent(epoch);
    if (secretText && publicKey) return { publicKey, secretKey: deserializeSecret(secretText) };
    // A lone surviving entry is overwritten; the secret goes first.
    const made = generateKeyPair();
    await this.track(epoch, () => store.set(SECRET_KEY_ENTRY, serializeSecret(made.secretKey)));
    await this.track(epoch, () => store.set(PUBLIC_KEY_ENTRY, made.publicKey));
    this.ensureCurrent(epoch);
    return made;
  }

  /**
   * The chat's fresh active keys of the own user and the members, the own key appended when the list lacks it
   * so the sender can always read its own message. Keys of anyone else are left out and logged.
   */
  private async recipients(
    chatId: string,
    identity: Identity,
    ownUserId: string,
    members: readonly string[],
    epoch: number,
  ): Promise<Recipient[]> {
    const allowed = new Set([ownUserId, ...members]);
    const active = (await this.chatDevices(chatId, true, epoch)).filter((key) => !key.revoked);
    const foreign = active.filter((key) => !allowed.has(key.userId));
    if (foreign.length > 0) {
      const users = [...new Set(foreign.map((key) => key.userId))];
      console.warn('e2ee: ignored device keys the server listed for users outside the chat', {
        chatId,
        users,
      });
    }
    const kept: Recipient[] = active.filter((key) => allowed.has(key.userId));
    if (kept.some((key) => key.id === identity.keyId)) return kept;
    return [
      ...kept,
      { id: identity.keyId, userId: ownUserId, publicKey: identity.keyPair.publicKey },
    ];
  }

  /**
   * The chat's device keys: the kept list while it is younger than the TTL, else a new one.
   * Requests are not shared: parallel callers before the first answer each fetch their own.
   */
  private async chatDevices(chatId: string, fresh: boolean, epoch: number): Promise<DeviceKey[]> {
    const kept = this.devices.get(chatId);
    if (!fresh && kept && this.now() - kept.fetchedAt < DEVICES_TTL_MS) return kept.list;
    const { devices } = await this.deps.api.keys.forChat(chatId);
    if (epoch === this.epoch) this.devices.set(chatId, { list: devices, fetchedAt: this.now() });
    return devices;
  }

  private async findSender(
    chatId: string,
    keyId: string,
    epoch: number,
  ): Promise<DeviceKey | undefined> {
    const kept = await this.chatDevices(chatId, false, epoch);
    const known = kept.find((key) => key.id === keyId);
    if (known) return known;
    return (await this.chatDevices(chatId, true, epoch)).find((key) => key.id === keyId);
  }

  /** The payload, or null when this device cannot read the message. */
  private async decrypt(
    message: Message,
    identity: Identity,
    epoch: number,
  ): Promise<E2eePayload | null> {
    const envelope = message.envelopes.find((e) => e.recipientDeviceId === identity.keyId);
    if (!envelope) {
      const copy = await this.deps.db.decrypted.get(message.id);
      return copy && copyMatches(copy, message) ? payloadOfCopy(copy) : null;
    }
    const sender = await this.findSender(message.chatId, envelope.senderDeviceId, epoch);
    if (!sender || sender.userId !== message.senderId) return null;
    const ad = envelopeAd(
      message.chatId,
      message.clientMsgId,
      envelope.senderDeviceId,
      envelope.recipientDeviceId,
    );
    try {
      return decodePayload(openFrom(identity.keyPair, sender.publicKey, envelope, ad));
    } catch {
      return null;
    }
  }

  /** Starts a write unless a reset came since `epoch`; a reset waits for it to settle. */
  private track(epoch: number, start: () => Promise<void>): Promise<void> {
    if (epoch !== this.epoch) return Promise.reject(new Superseded());
    const pending = start();
    const settled = pending.then(
      () => undefined,
      () => undefined,
    );
    this.writes.add(settled);
    void settled.then(() => this.writes.delete(settled));
    return pending;
  }

  private ensureCurrent(epoch: number): void {
    if (epoch !== this.epoch) throw new Superseded();
  }
}

/**
 * A copy stands only for the message it was stored for: the server could replay its id in
 * another chat or under another sender. A copy stored before senders were kept matches on its chat.
 */
function copyMatches(copy: DecryptedMessage, message: Pick<Message, 'chatId' | 'senderId'>) {
  return (
    copy.chatId === message.chatId &&
    (copy.senderId === undefined || copy.senderId === message.senderId)
  );
}

/**
 * A copy stands for the payload of a message this device has no envelope for; one with a
 * record that does not check out (stored by an older build) does not parse.
 */
function payloadOfCopy(copy: DecryptedMessage): E2eePayload | null {
  const files = checkedFiles(copy.files);
  if (files === null || typeof copy.body !== 'string') return null;
  return { v: 1, ...(copy.body === '' ? {} : { text: copy.body }), files };
}
