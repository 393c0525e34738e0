import 'fake-indexeddb/auto';
import type { Attachment, DeviceKey, Envelope, Message } from '@kelo/shared';
import { IDBFactory } from 'fake-indexeddb';
import { beforeAll, describe, expect, it, vi } from 'vitest';
import { ApiError } from '../apiError';
import type { DecryptedMessage, DecryptedTable, OutboxFile } from '../db';
import { LocalDb } from '../db';
import { deferred, type Deferred } from '../../testing/fakeTransport';
import { attachment } from '../../testing/chatFixtures';
import { MESSAGE } from '../../testing/fixtures';
import { registeredKey } from '../../testing/fakeKeyServer';
import { MemoryStore } from '../../testing/memoryStore';
import { NO_PEER_KEY_TEXT, NOT_READY_TEXT } from './constants';
import { E2eeUnavailableError } from './errors';
import { cryptoReady, deserializeSecret, envelopeAd, sealFor, utf8 } from './primitives';
import { E2ee } from './service';

beforeAll(() => cryptoReady());

const CHAT = '0191f3a2-7c1e-7a10-8b2c-00000000c001';
const OTHER_CHAT = '0191f3a2-7c1e-7a10-8b2c-00000000c002';
const ANNA = '0191f3a2-7c1e-7a10-8b2c-0000000000a1';
const BORIS = '0191f3a2-7c1e-7a10-8b2c-0000000000b1';
const VERA = '0191f3a2-7c1e-7a10-8b2c-0000000000c1';
const MALLORY = '0191f3a2-7c1e-7a10-8b2c-0000000000d1';
/** Anna's and Boris's direct chat. */
const DIRECT = '0191f3a2-7c1e-7a10-8b2c-00000000c003';
const uuid = (n: number) => `0191f3a2-7c1e-7a10-8b2c-${String(n).padStart(12, '0')}`;

/** The server's side of device keys: every member's registered keys form the chat's list. */
class KeyServer {
  readonly keys: DeviceKey[] = [];
  readonly chatMembers = new Map<string, string[]>([
    [CHAT, [ANNA, BORIS, VERA]],
    [DIRECT, [ANNA, BORIS]],
  ]);
  forChatCalls = 0;
  registerCalls = 0;
  failForChat: Error | null = null;
  failRegister: Error | null = null;
  /** Holds the next device-list answers until released. */
  hold: Deferred<void> | null = null;
  /** Holds the registrations from now on until released. */
  holdRegister: Deferred<void> | null = null;
  /** Keys a dishonest server lists for every chat whoever holds them. */
  readonly planted: DeviceKey[] = [];
  /** Key ids a dishonest server leaves out of every list. */
  readonly withheld = new Set<string>();
  private next = 1;

  /** The chat's members as the clients know them. */
  readonly members = (chatId: string) => Promise.resolve(this.chatMembers.get(chatId) ?? []);

  apiFor(userId: string) {
    return {
      keys: {
        register: async (body: { deviceId: string; publicKey: string }) => {
          this.registerCalls += 1;
          await (this.holdRegister ? this.holdRegister.promise : Promise.resolve());
          if (this.failRegister) throw this.failRegister;
          const same = this.keys.find(
            (k) =>
              k.userId === userId && k.deviceId === body.deviceId && k.publicKey === body.publicKey,
          );
          if (same) return same;
          const key = registeredKey(uuid(0xd000 + this.next++), userId, body);
          this.keys.push(key);
          return key;
        },
        forChat: async (chatId: string) => {
          this.forChatCalls += 1;
          const hold = this.hold;
          await (hold ? hold.promise : Promise.resolve());
          if (this.failForChat) throw this.failForChat;
          const members = this.chatMembers.get(chatId) ?? [];
          const listed = [...this.keys.filter((k) => members.includes(k.userId)), ...this.planted];
          return { devices: listed.filter((k) => !this.withheld.has(k.id)).map((k) => ({ ...k })) };
        },
      },
    };
  }
}

interface Device {
  e2ee: E2ee;
  store: MemoryStore;
  db: LocalDb;
  userId: string;
  keyId: () => string;
  clock: { now: number };
}

async function device(server: KeyServer, userId: string, name: string): Promise<Device> {
  const store = new MemoryStore();
  const db = new LocalDb({ factory: new IDBFactory() });
  const clock = { now: Date.parse('2026-01-15T09:00:00.000Z') };
  const e2ee = new E2ee({
    api: server.apiFor(userId),
    members: server.members,
    secureStore: store,
    db,
    deviceId: () => `device-${name}`,
    now: () => clock.now,
  });
  await e2ee.init();
  const keyId = () => {
    const key = server.keys.find((k) => k.userId === userId && k.deviceId === `device-${name}`);
    if (!key) throw new Error(`${name} has no key`);
    return key.id;
  };
  return { e2ee, store, db, userId, keyId, clock };
}

/** A file record as an upload in an end-to-end chat makes it (a 32-byte key, a 24-byte nonce). */
function sealedFile(n: number, fields: Partial<OutboxFile> = {}): OutboxFile {
  return {
    attachmentId: uuid(n),
    name: 'a.pdf',
    mime: 'application/pdf',
    size: 3,
    key: 'k'.repeat(43),
    nonce: 'n'.repeat(32),
    kind: 'file',
    ...fields,
  };
}

/** The server's record of an uploaded file. */
const attachmentOf = (file: OutboxFile, fields: Partial<Attachment> = {}): Attachment => ({
  ...attachment(0, { id: file.attachmentId, encrypted: true }),
  ...fields,
});

let messageCounter = 0;
function message(sender: string, envelopes: Envelope[], fields: Partial<Message> = {}): Message {
  messageCounter += 1;
  return {
    ...MESSAGE,
    id: uuid(0xe000 + messageCounter),
    chatId: CHAT,
    senderId: sender,
    clientMsgId: uuid(0xf000 + messageCounter),
    kind: 'encrypted',
    body: null,
    envelopes,
    createdAt: `2026-01-15T09:${String(messageCounter % 60).padStart(2, '0')}:00.000Z`,
    ...fields,
  };
}

/** Anna's and Boris's devices in one chat, and Vera's. */
async function scene() {
  const server = new KeyServer();
  const anna = await device(server, ANNA, 'anna');
  const boris = await device(server, BORIS, 'boris');
  const vera = await device(server, VERA, 'vera');
  /** A message Anna sealed for the chat, as the server stores it. */
  const fromAnna = async (text: string, fields: Partial<Message> = {}) => {
    const draft = message(ANNA, [], fields);
    const envelopes = await anna.e2ee.seal(draft.chatId, draft.clientMsgId, ANNA, { v: 1, text });
    return { ...draft, envelopes };
  };
  return { server, anna, boris, vera, fromAnna };
}

describe('E2ee set-up', () => {
  it('makes a key pair, stores the secret first and registers the public key', async () => {
    const server = new KeyServer();
    const store = new MemoryStore();
    const order: string[] = [];
    const set = store.set.bind(store);
    store.set = (key, value) => {
      order.push(key);
      return set(key, value);
    };
    const e2ee = new E2ee({
      api: server.apiFor(ANNA),
      members: server.members,
      secureStore: store,
      db: new LocalDb({ factory: new IDBFactory() }),
      deviceId: () => 'device-anna',
    });
    await e2ee.init();
    expect(order).toEqual(['e2ee_sk', 'e2ee_pk']);
    expect(server.keys).toMatchObject([
      { userId: ANNA, deviceId: 'device-anna', publicKey: store.values.get('e2ee_pk') },
    ]);
  });

  it.each([
    ['both entries kept', ['e2ee_sk', 'e2ee_pk'], true],
    ['only the secret left', ['e2ee_sk'], false],
    ['only the public key left', ['e2ee_pk'], false],
  ])('on a later start with %s', async (_, keep, same) => {
    const server = new KeyServer();
    const first = await device(server, ANNA, 'anna');
    const before = new Map(first.store.values);
    const store = new MemoryStore();
    for (const key of keep) store.values.set(key, before.get(key) ?? '');
    const again = new E2ee({
      api: server.apiFor(ANNA),
      members: server.members,
      secureStore: store,
      db: first.db,
      deviceId: () => 'device-anna',
    });
    await again.init();
    expect(server.registerCalls).toBe(2);
    expect(store.values.get('e2ee_pk') === before.get('e2ee_pk')).toBe(same);
    expect(store.values.get('e2ee_sk') === before.get('e2ee_sk')).toBe(same);
  });

  it.each([
    ['a secure-store write', (s: KeyServer, store: MemoryStore) => (store.failWrites = true)],
    [
      'the registration',
      (s: KeyServer) => (s.failRegister = new ApiError(500, 'internal', 'down')),
    ],
  ])('fails on %s and then refuses to seal', async (_, spoil) => {
    const server = new KeyServer();
    await device(server, BORIS, 'boris');
    const store = new MemoryStore();
    spoil(server, store);
    const e2ee = new E2ee({
      api: server.apiFor(ANNA),
      members: server.members,
      secureStore: store,
      db: new LocalDb({ factory: new IDBFactory() }),
      deviceId: () => 'device-anna',
    });
    await expect(e2ee.init()).rejects.toThrow();
    await expect(e2ee.seal(CHAT, uuid(1), ANNA, { v: 1, text: 'x' })).rejects.toEqual(
      new E2eeUnavailableError(NOT_READY_TEXT),
    );
  });
});

describe('E2ee sealing', () => {
  it('seals once per active key, the own device included, envelope keys in wire order', async () => {
    const { server, anna, boris, vera, fromAnna } = await scene();
    const second = await device(server, BORIS, 'boris-laptop');
    const revoked = server.keys.find((k) => k.id === vera.keyId());
    if (revoked) revoked.revoked = true;
    const sent = await fromAnna('hello');
    expect(sent.envelopes.map((e) => e.recipientDeviceId)).toEqual([
      anna.keyId(),
      boris.keyId(),
      second.keyId(),
    ]);
    for (const envelope of sent.envelopes) {
      expect(Object.keys(envelope)).toEqual([
        'senderDeviceId',
        'recipientDeviceId',
        'ciphertext',
        'nonce',
      ]);
      expect(envelope.senderDeviceId).toBe(anna.keyId());
      expect(`${envelope.ciphertext}${envelope.nonce}`).toMatch(/^[A-Za-z0-9_-]+$/);
    }
    expect((await boris.e2ee.open(sent)).body).toBe('hello');
    expect((await second.e2ee.open(sent)).body).toBe('hello');
    expect((await anna.e2ee.open(sent)).body).toBe('hello');
    expect((await vera.e2ee.open(sent)).body).toBeNull();
  });

  it('adds its own key when the list lacks it', async () => {
    const { server, anna, boris } = await scene();
    server.chatMembers.set(OTHER_CHAT, [BORIS]);
    const envelopes = await anna.e2ee.seal(OTHER_CHAT, uuid(7), ANNA, { v: 1, text: 'x' });
    expect(envelopes.map((e) => e.recipientDeviceId)).toEqual([boris.keyId(), anna.keyId()]);
  });

  it('refuses with the peer text when no other user has an active key', async () => {
    const { server, anna } = await scene();
    server.chatMembers.set(OTHER_CHAT, [ANNA, '0191f3a2-7c1e-7a10-8b2c-0000000000f1']);
    await expect(anna.e2ee.seal(OTHER_CHAT, uuid(8), ANNA, { v: 1 })).rejects.toEqual(
      new E2eeUnavailableError(NO_PEER_KEY_TEXT),
    );
  });

  it('fetches a fresh device list for every message and lets its failure through', async () => {
    const { server, anna } = await scene();
    const before = server.forChatCalls;
    await anna.e2ee.seal(CHAT, uuid(9), ANNA, { v: 1, text: 'a' });
    await anna.e2ee.seal(CHAT, uuid(10), ANNA, { v: 1, text: 'b' });
    expect(server.forChatCalls - before).toBe(2);
    const failure = new ApiError(503, 'internal', 'unavailable');
    server.failForChat = failure;
    await expect(anna.e2ee.seal(CHAT, uuid(11), ANNA, { v: 1 })).rejects.toBe(failure);
  });
});

describe('E2ee sealing for members only', () => {
  const recipientsOf = (envelopes: Envelope[]) => envelopes.map((e) => e.recipientDeviceId).sort();

  it.each([
    ['a direct chat', DIRECT, ['anna', 'boris']],
    ['a group', CHAT, ['anna', 'boris', 'vera']],
  ] as const)(
    'in %s, seals nothing for a key the server lists under an outsider',
    async (_, chatId, expected) => {
      const s = await scene();
      const mallory = await device(s.server, MALLORY, 'mallory');
      const key = s.server.keys.find((k) => k.userId === MALLORY)!;
      s.server.planted.push(key);
      const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
      try {
        const envelopes = await s.anna.e2ee.seal(chatId, uuid(7), ANNA, { v: 1, text: 'my PIN' });
        expect(recipientsOf(envelopes)).toEqual(expected.map((who) => s[who].keyId()).sort());
        expect(envelopes.map((e) => e.recipientDeviceId)).not.toContain(mallory.keyId());
        // Logged, without any key material.
        expect(warn).toHaveBeenCalledTimes(1);
        expect(JSON.stringify(warn.mock.calls)).toContain(MALLORY);
        expect(JSON.stringify(warn.mock.calls)).not.toContain(key.publicKey);
      } finally {
        warn.mockRestore();
      }
    },
  );

  it('asks for the members on every message', async () => {
    const s = await scene();
    const asked: string[] = [];
    const members = s.server.members;
    const anna = new E2ee({
      api: s.server.apiFor(ANNA),
      members: (chatId) => {
        asked.push(chatId);
        return members(chatId);
      },
      secureStore: s.anna.store,
      db: s.anna.db,
      deviceId: () => 'device-anna',
    });
    await anna.init();
    s.server.chatMembers.set(DIRECT, [ANNA, BORIS, VERA]);
    const first = await anna.seal(DIRECT, uuid(8), ANNA, { v: 1, text: 'a' });
    s.server.chatMembers.set(DIRECT, [ANNA, BORIS]);
    // The key server still lists Vera's key; the client's members no longer hold her.
    s.server.planted.push(s.server.keys.find((k) => k.userId === VERA)!);
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const second = await anna.seal(DIRECT, uuid(9), ANNA, { v: 1, text: 'b' });
    warn.mockRestore();
    expect(asked).toEqual([DIRECT, DIRECT]);
    expect(recipientsOf(first)).toContain(s.vera.keyId());
    expect(recipientsOf(second)).not.toContain(s.vera.keyId());
  });

  it('computes the safety number over exactly the sealed-for keys', async () => {
    const s = await scene();
    const before = await s.anna.e2ee.safetyNumberFor(DIRECT, ANNA, BORIS);
    await device(s.server, MALLORY, 'mallory');
    s.server.planted.push(s.server.keys.find((k) => k.userId === MALLORY)!);
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(await s.anna.e2ee.safetyNumberFor(DIRECT, ANNA, BORIS)).toBe(before);
    expect(await s.boris.e2ee.safetyNumberFor(DIRECT, BORIS, ANNA)).toBe(before);
    await device(s.server, BORIS, 'boris-laptop');
    expect(await s.anna.e2ee.safetyNumberFor(DIRECT, ANNA, BORIS)).not.toBe(before);
    warn.mockRestore();
  });

  it('counts the own key a list leaves out, as messages are still sealed for it', async () => {
    const s = await scene();
    const before = await s.anna.e2ee.safetyNumberFor(DIRECT, ANNA, BORIS);
    s.server.withheld.add(s.anna.keyId());
    const envelopes = await s.anna.e2ee.seal(DIRECT, uuid(10), ANNA, { v: 1, text: 'a' });
    expect(recipientsOf(envelopes)).toContain(s.anna.keyId());
    expect(await s.anna.e2ee.safetyNumberFor(DIRECT, ANNA, BORIS)).toBe(before);
    // Boris no longer sees that key: the two numbers part, so comparing them shows the change.
    expect(await s.boris.e2ee.safetyNumberFor(DIRECT, BORIS, ANNA)).not.toBe(before);
  });
});

describe('E2ee opening', () => {
  /** Seals a payload text for Boris as `sealer` would, with the given additional data parts. */
  const rawEnvelope = (
    sealer: Device,
    recipient: Device,
    bytes: Uint8Array,
    adParts: [string, string],
  ): Envelope => {
    const secret = sealer.store.values.get('e2ee_sk') ?? '';
    const pair = {
      publicKey: sealer.store.values.get('e2ee_pk') ?? '',
      secretKey: deserializeSecret(secret),
    };
    const recipientKey = recipient.store.values.get('e2ee_pk') ?? '';
    const ad = envelopeAd(adParts[0], adParts[1], sealer.keyId(), recipient.keyId());
    return {
      senderDeviceId: sealer.keyId(),
      recipientDeviceId: recipient.keyId(),
      ...sealFor(pair, recipientKey, bytes, ad),
    };
  };

  type Scene = Awaited<ReturnType<typeof scene>>;
  const raw = (bytes: Uint8Array) => (s: Scene) => {
    const draft = message(ANNA, []);
    const envelope = rawEnvelope(s.anna, s.boris, bytes, [draft.chatId, draft.clientMsgId]);
    return Promise.resolve({ ...draft, envelopes: [envelope] });
  };

  it.each<[string, (s: Scene) => Promise<Message>, string | null]>([
    ['an untouched message', (s) => s.fromAnna('hi'), 'hi'],
    ['another chat id', async (s) => ({ ...(await s.fromAnna('hi')), chatId: OTHER_CHAT }), null],
    [
      'another client message id',
      async (s) => ({ ...(await s.fromAnna('hi')), clientMsgId: uuid(99) }),
      null,
    ],
    [
      'the envelope copied into another message',
      async (s) => ({ ...message(ANNA, []), envelopes: (await s.fromAnna('hi')).envelopes }),
      null,
    ],
    [
      'a sender key id of another of the chat devices',
      async (s) => {
        const sent = await s.fromAnna('hi');
        const envelopes = sent.envelopes.map((e) => ({ ...e, senderDeviceId: s.vera.keyId() }));
        return { ...sent, senderId: VERA, envelopes };
      },
      null,
    ],
    [
      'a sender key of another user',
      async (s) => ({ ...(await s.fromAnna('hi')), senderId: VERA }),
      null,
    ],
    [
      'a sender key unknown to the server',
      async (s) => {
        const sent = await s.fromAnna('hi');
        return {
          ...sent,
          envelopes: sent.envelopes.map((e) => ({ ...e, senderDeviceId: uuid(404) })),
        };
      },
      null,
    ],
    ['a version 1 payload sealed by hand', raw(utf8.encode('{"v":1,"text":"by hand"}')), 'by hand'],
    ['payload version 2', raw(utf8.encode('{"v":2,"text":"future"}')), null],
    ['payload version "1" as text', raw(utf8.encode('{"v":"1","text":"x"}')), null],
    ['a payload that is no JSON', raw(utf8.encode('v=1')), null],
    ['a payload of broken UTF-8', raw(new Uint8Array([0x7b, 0x22, 0xc3, 0x28])), null],
    [
      'no envelope for this device and no copy',
      async (s) => {
        const sent = await s.fromAnna('hi');
        return {
          ...sent,
          envelopes: sent.envelopes.filter((e) => e.recipientDeviceId !== s.boris.keyId()),
        };
      },
      null,
    ],
    [
      'no envelope for this device but a plaintext copy',
      async (s) => {
        const sent = await s.fromAnna('hi');
        await s.boris.db.decrypted.put({
          id: sent.id,
          chatId: CHAT,
          body: 'from the copy',
          files: [],
          createdAt: sent.createdAt,
        });
        return { ...sent, envelopes: [] };
      },
      'from the copy',
    ],
  ])('%s on the recipient', async (_, build, expected) => {
    const s = await scene();
    const received = await build(s);
    const opened = await s.boris.e2ee.open(received);
    expect(opened.body).toBe(expected);
    expect(s.boris.e2ee.canRead(received)).toBe(expected !== null);
  });

  const SOUND_FILE = sealedFile(0xa01, {
    kind: 'voice',
    mime: 'audio/webm',
    durationMs: 2100,
    waveform: 'A'.repeat(86) + '==',
  });
  it.each<[string, unknown, string | null]>([
    ['a sound voice note', SOUND_FILE, 'hi'],
    ['a sound picture', sealedFile(0xa02, { kind: 'image', width: 640, height: 480 }), 'hi'],
    ['an attachment id of a number', { ...SOUND_FILE, attachmentId: 7 }, null],
    ['an attachment id that is no UUID', { ...SOUND_FILE, attachmentId: 'x' }, null],
    ['a name of an object', { ...SOUND_FILE, name: { toString: 'evil' } }, null],
    ['an empty name', { ...SOUND_FILE, name: '' }, null],
    ['a name of 256 characters', { ...SOUND_FILE, name: 'n'.repeat(256) }, null],
    ['a type of a number', { ...SOUND_FILE, mime: 5 }, null],
    ['a type of 129 characters', { ...SOUND_FILE, mime: 'a/' + 'b'.repeat(127) }, null],
    ['a negative size', { ...SOUND_FILE, size: -1 }, null],
    ['a fractional size', { ...SOUND_FILE, size: 1.5 }, null],
    ['a size as text', { ...SOUND_FILE, size: '3' }, null],
    ['no size', { ...SOUND_FILE, size: undefined }, null],
    ['a key of 42 characters', { ...SOUND_FILE, key: 'k'.repeat(42) }, null],
    ['a key in standard Base64', { ...SOUND_FILE, key: '+'.repeat(43) }, null],
    ['a nonce of 33 characters', { ...SOUND_FILE, nonce: 'n'.repeat(33) }, null],
    ['a key of a number', { ...SOUND_FILE, key: 42 }, null],
    ['an unknown kind', { ...SOUND_FILE, kind: 'exe' }, null],
    ['a fractional length', { ...SOUND_FILE, durationMs: 1.5 }, null],
    ['a length as text', { ...SOUND_FILE, durationMs: '2100' }, null],
    ['a waveform of markup', { ...SOUND_FILE, waveform: '<img src=x>' }, null],
    ['a waveform of a list', { ...SOUND_FILE, waveform: [1, 2] }, null],
    ['a width of 0', { ...SOUND_FILE, width: 0 }, null],
    ['a fractional height', { ...SOUND_FILE, height: 2.5 }, null],
    ['a record of null', null, null],
    ['a record of a text', 'file', null],
  ])('a payload file with %s', async (_, record, expected) => {
    const s = await scene();
    const bytes = utf8.encode(JSON.stringify({ v: 1, text: 'hi', files: [record] }));
    const received = await raw(bytes)(s);
    const opened = await s.boris.e2ee.open(received);
    expect(opened.body).toBe(expected);
    expect(s.boris.e2ee.canRead(received)).toBe(expected !== null);
  });

  it('drops what a sound payload file carries beyond its fields', async () => {
    const s = await scene();
    const extra = { ...SOUND_FILE, script: '<b>x</b>' };
    const draft = message(ANNA, [], { attachments: [attachmentOf(SOUND_FILE)] });
    const bytes = utf8.encode(JSON.stringify({ v: 1, files: [extra] }));
    const envelope = rawEnvelope(s.anna, s.boris, bytes, [draft.chatId, draft.clientMsgId]);
    await s.boris.e2ee.open({ ...draft, envelopes: [envelope] });
    expect(s.boris.e2ee.fileSecret(draft.id, SOUND_FILE.attachmentId)).toEqual(SOUND_FILE);
  });

  // The server replays an opened message's id with no envelope for this device.
  const PIN = 'my PIN is 4321';
  it.each<[string, Partial<DecryptedMessage>, Partial<Message>, string | null]>([
    ['its own chat and sender', { senderId: ANNA }, {}, PIN],
    ['another chat', { senderId: ANNA }, { chatId: OTHER_CHAT }, null],
    ['another sender', { senderId: ANNA }, { senderId: MALLORY }, null],
    ['an older copy without a sender, its own chat', {}, { senderId: MALLORY }, PIN],
    ['an older copy without a sender, another chat', {}, { chatId: OTHER_CHAT }, null],
    [
      'an older copy whose file record does not check out',
      { files: [{ ...sealedFile(0xa03), mime: 5 } as unknown as OutboxFile] },
      {},
      null,
    ],
  ])('a stored copy replayed into %s', async (_, copy, replay, expected) => {
    const { boris } = await scene();
    const stored = message(ANNA, []);
    await boris.db.decrypted.put({
      id: stored.id,
      chatId: CHAT,
      body: PIN,
      files: [],
      createdAt: stored.createdAt,
      ...copy,
    });
    const replayed = { ...stored, ...replay };
    expect((await boris.e2ee.open(replayed)).body).toBe(expected);
  });

  it('keeps file secrets per message, only for its own sealed attachments', async () => {
    const { anna, boris, vera } = await scene();
    const file = sealedFile(0xa04, { name: 'отчёт.pdf' });
    const sealFrom = async (sender: Device, files: OutboxFile[], attachments: Attachment[]) => {
      const draft = message(sender.userId, [], { attachments });
      const payload = { v: 1 as const, text: 'x', files };
      return {
        ...draft,
        envelopes: await sender.e2ee.seal(CHAT, draft.clientMsgId, sender.userId, payload),
      };
    };
    const own = await sealFrom(anna, [file], [attachmentOf(file)]);
    await boris.e2ee.open(own);

    const planted = { ...file, name: 'invoice.exe', key: 'p'.repeat(43) };
    // A peer names the id of Anna's file: in no attachment, in a plain one, and in a forward.
    const bare = await sealFrom(vera, [planted], []);
    const plain = await sealFrom(vera, [planted], [attachmentOf(file, { encrypted: false })]);
    const forward = await sealFrom(vera, [planted], [attachmentOf(file)]);
    for (const later of [bare, plain, forward]) await boris.e2ee.open(later);

    const secretOf = (m: Message) => boris.e2ee.fileSecret(m.id, file.attachmentId);
    expect([own, bare, plain, forward].map((m) => secretOf(m)?.name)).toEqual([
      'отчёт.pdf',
      undefined,
      undefined,
      'invoice.exe',
    ]);
    await expect.poll(() => boris.db.decrypted.get(bare.id)).toMatchObject({ files: [] });
    await expect.poll(() => boris.db.decrypted.get(own.id)).toMatchObject({ files: [file] });
  });

  it('leaves plain and deleted messages alone and gives null without an identity', async () => {
    const { fromAnna, server } = await scene();
    const sent = await fromAnna('hi');
    const fresh = new E2ee({
      api: server.apiFor(BORIS),
      members: server.members,
      secureStore: new MemoryStore(),
      db: new LocalDb({ factory: new IDBFactory() }),
      deviceId: () => 'device-new',
    });
    expect((await fresh.open(sent)).body).toBeNull();
    const plain = { ...sent, kind: 'text' as const, body: 'plain' };
    expect(await fresh.open(plain)).toBe(plain);
    const deleted = { ...sent, deletedAt: '2026-01-15T10:00:00.000Z' };
    expect(await fresh.open(deleted)).toBe(deleted);
  });

  it('reuses a chat device list for 30 s and looks again for an unknown sender', async () => {
    const { server, boris, fromAnna } = await scene();
    const first = await fromAnna('one');
    const second = await fromAnna('two');
    const third = await fromAnna('three');
    const before = server.forChatCalls;
    await boris.e2ee.open(first);
    await boris.e2ee.open(second);
    expect(server.forChatCalls - before).toBe(1);
    boris.clock.now += 30_000;
    await boris.e2ee.open(third);
    expect(server.forChatCalls - before).toBe(2);
    // A device Boris's kept list does not know yet.
    const laptop = await device(server, ANNA, 'anna-laptop');
    const draft = message(ANNA, []);
    const envelopes = await laptop.e2ee.seal(CHAT, draft.clientMsgId, ANNA, {
      v: 1,
      text: 'new device',
    });
    const afterSeal = server.forChatCalls;
    expect((await boris.e2ee.open({ ...draft, envelopes })).body).toBe('new device');
    expect(server.forChatCalls - afterSeal).toBe(1);
  });

  it('does not share a device-list request in flight between parallel openings', async () => {
    const { server, boris, fromAnna } = await scene();
    const sent = [await fromAnna('a'), await fromAnna('b'), await fromAnna('c')];
    const before = server.forChatCalls;
    const opened = await boris.e2ee.openAll(sent);
    expect(opened.map((m) => m.body)).toEqual(['a', 'b', 'c']);
    expect(server.forChatCalls - before).toBe(3);
  });

  it('lets a failed device list or database read through and remembers nothing', async () => {
    const { server, boris, fromAnna } = await scene();
    const sent = await fromAnna('later');
    const failure = ApiError.network('offline');
    server.failForChat = failure;
    await expect(boris.e2ee.open(sent)).rejects.toBe(failure);
    expect(boris.e2ee.canRead(sent)).toBe(true);
    server.failForChat = null;
    expect((await boris.e2ee.open(sent)).body).toBe('later');

    const broken = new Error('database gone');
    boris.db.decrypted.get = () => Promise.reject(broken);
    const withoutEnvelope = { ...(await fromAnna('x')), envelopes: [] };
    await expect(boris.e2ee.open(withoutEnvelope)).rejects.toBe(broken);
    expect(boris.e2ee.canRead(withoutEnvelope)).toBe(true);
  });

  it('opens an edited message again and remembers files and a plaintext copy', async () => {
    const { boris, anna } = await scene();
    const file = sealedFile(0xa77);
    const draft = message(ANNA, [], { attachments: [attachmentOf(file)] });
    const seal = (text: string) =>
      anna.e2ee.seal(CHAT, draft.clientMsgId, ANNA, { v: 1, text, files: [file] });
    const original = { ...draft, envelopes: await seal('first') };
    expect((await boris.e2ee.open(original)).body).toBe('first');
    const edited = {
      ...original,
      envelopes: await seal('second'),
      editedAt: '2026-01-15T11:00:00.000Z',
    };
    expect((await boris.e2ee.open(edited)).body).toBe('second');
    expect(boris.e2ee.fileSecret(original.id, file.attachmentId)).toEqual(file);
    await expect
      .poll(() => boris.db.decrypted.get(original.id))
      .toEqual({
        id: original.id,
        chatId: CHAT,
        senderId: ANNA,
        body: 'second',
        files: [file],
        createdAt: original.createdAt,
      });
  });

  it('stays unreadable once it failed, without decrypting again', async () => {
    const { server, boris, fromAnna } = await scene();
    const sent = { ...(await fromAnna('hi')), senderId: VERA };
    await boris.e2ee.open(sent);
    const before = server.forChatCalls;
    expect((await boris.e2ee.open({ ...sent, senderId: ANNA })).body).toBeNull();
    expect(server.forChatCalls).toBe(before);
  });
});

/** An in-memory copy table whose writes can be held back. */
class SlowCopies implements DecryptedTable {
  readonly rows = new Map<string, DecryptedMessage>();
  holdWrites: Deferred<void> | null = null;
  get(id: string) {
    return Promise.resolve(this.rows.get(id));
  }
  async put(copy: DecryptedMessage) {
    await this.holdWrites?.promise;
    this.rows.set(copy.id, copy);
  }
  clear() {
    this.rows.clear();
    return Promise.resolve();
  }
  findNewest() {
    return Promise.resolve([...this.rows.values()]);
  }
}

/** Boris's E2ee on `server`, its plaintext copies in `copies` instead of a database. */
const borisOn = (server: KeyServer, secureStore = new MemoryStore(), copies = new SlowCopies()) =>
  new E2ee({
    api: server.apiFor(BORIS),
    members: server.members,
    secureStore,
    db: { decrypted: copies },
    deviceId: () => 'device-boris',
  });

describe('E2ee reset', () => {
  it('forgets keys, lists, plaintexts and copies', async () => {
    const { boris, fromAnna } = await scene();
    const sent = await fromAnna('secret');
    await boris.e2ee.open(sent);
    await expect.poll(() => boris.db.decrypted.get(sent.id)).toBeDefined();
    await boris.e2ee.reset();
    expect([...boris.store.values.keys()]).toEqual([]);
    expect(await boris.db.decrypted.get(sent.id)).toBeUndefined();
    expect(boris.e2ee.fileSecret(sent.id, 'x')).toBeUndefined();
    expect((await boris.e2ee.open(sent)).body).toBeNull();
    await expect(boris.e2ee.seal(CHAT, uuid(5), BORIS, { v: 1 })).rejects.toThrow(NOT_READY_TEXT);
  });

  it('with keepCopies keeps only the copies: after a new set-up the message opens from its copy', async () => {
    const { boris, fromAnna } = await scene();
    const sent = await fromAnna('secret');
    await boris.e2ee.open(sent);
    await expect.poll(() => boris.db.decrypted.get(sent.id)).toBeDefined();
    const keyBefore = boris.store.values.get('e2ee_pk');
    await boris.e2ee.reset({ keepCopies: true });
    expect([...boris.store.values.keys()]).toEqual([]);
    expect((await boris.e2ee.open(sent)).body).toBeNull();

    await boris.e2ee.init();
    expect(boris.store.values.get('e2ee_pk')).not.toBe(keyBefore);
    expect((await boris.e2ee.open(sent)).body).toBe('secret');
  });

  it('keeps nothing from an opening that was waiting for its device list', async () => {
    const { server, boris, fromAnna } = await scene();
    const sent = await fromAnna('secret');
    server.hold = deferred<void>();
    const opening = boris.e2ee.open(sent);
    await boris.e2ee.reset();
    server.hold.resolve();
    expect((await opening).body).toBeNull();
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(await boris.db.decrypted.get(sent.id)).toBeUndefined();
    // Nothing remembered: neither a payload nor a failure.
    expect(boris.e2ee.canRead(sent)).toBe(true);
  });

  it.each(['reset', 'forgetOpened'] as const)(
    'lets a plaintext copy still being written land before %s empties the copies',
    async (emptying) => {
      const server = new KeyServer();
      const copies = new SlowCopies();
      const e2ee = borisOn(server, new MemoryStore(), copies);
      await e2ee.init();
      copies.holdWrites = deferred<void>();
      e2ee.remember(message(ANNA, []), { v: 1, text: 'secret' });
      // The write has begun and hangs when the copies are emptied.
      await new Promise((resolve) => setTimeout(resolve, 0));
      const emptied = e2ee[emptying]();
      await new Promise((resolve) => setTimeout(resolve, 10));
      copies.holdWrites.resolve();
      await emptied;
      expect(copies.rows.size).toBe(0);
    },
  );

  it('stops a set-up that was waiting for a secure-store write', async () => {
    const server = new KeyServer();
    const store = new MemoryStore();
    const held = deferred<void>();
    const reached = deferred<void>();
    const set = store.set.bind(store);
    const writes: string[] = [];
    store.set = async (key, value) => {
      writes.push(key);
      if (key === 'e2ee_sk') {
        reached.resolve();
        await held.promise;
      }
      return set(key, value);
    };
    const e2ee = borisOn(server, store);
    const init = e2ee.init();
    await reached.promise;
    const resetting = e2ee.reset();
    held.resolve();
    await init;
    await resetting;
    expect(writes).toEqual(['e2ee_sk']);
    expect([...store.values.keys()]).toEqual([]);
    expect(server.registerCalls).toBe(0);
    await expect(e2ee.seal(CHAT, uuid(6), BORIS, { v: 1 })).rejects.toThrow(NOT_READY_TEXT);
  });

  it('keeps no identity from a set-up that was waiting for the registration', async () => {
    const server = new KeyServer();
    await device(server, ANNA, 'anna');
    const store = new MemoryStore();
    server.holdRegister = deferred<void>();
    const e2ee = borisOn(server, store);
    const init = e2ee.init();
    // Anna's device registered first.
    await expect.poll(() => server.registerCalls).toBe(2);
    const resetting = e2ee.reset();
    server.holdRegister.resolve();
    await init;
    await resetting;
    expect([...store.values.keys()]).toEqual([]);
    await expect(e2ee.seal(CHAT, uuid(6), BORIS, { v: 1 })).rejects.toThrow(NOT_READY_TEXT);
  });
});

describe('E2ee forgetting opened messages', () => {
  const FILE = sealedFile(0xf11e);

  it('opens and stores again after forgetting, keeping the identity and the file secrets', async () => {
    const { boris, fromAnna } = await scene();
    const sent = await fromAnna('secret');
    await boris.e2ee.open(sent);
    const withFile = message(ANNA, [], { attachments: [attachmentOf(FILE)] });
    boris.e2ee.remember(withFile, { v: 1, files: [FILE] });
    await expect.poll(() => boris.db.decrypted.get(sent.id)).toBeDefined();
    const keyBefore = boris.store.values.get('e2ee_pk');

    await boris.e2ee.forgetOpened();
    expect(await boris.db.decrypted.get(sent.id)).toBeUndefined();
    expect(boris.store.values.get('e2ee_pk')).toBe(keyBefore);
    expect(boris.e2ee.fileSecret(withFile.id, FILE.attachmentId)).toEqual(FILE);

    // Opened afresh (not from the memo), so the copy local search reads is stored again.
    expect((await boris.e2ee.open(sent)).body).toBe('secret');
    await expect.poll(() => boris.db.decrypted.get(sent.id)).toMatchObject({ body: 'secret' });
    expect(await boris.e2ee.searchLocal('secr')).toEqual([
      expect.objectContaining({ id: sent.id }),
    ]);
  });
});

describe('E2ee safety number and local search', () => {
  it('gives both users the same number, or none without a peer key or identity', async () => {
    const { server, anna, boris } = await scene();
    const seenByAnna = await anna.e2ee.safetyNumberFor(CHAT, ANNA, BORIS);
    expect(seenByAnna).toMatch(/^\d{5}( \d{5}){5}$/);
    expect(await boris.e2ee.safetyNumberFor(CHAT, BORIS, ANNA)).toBe(seenByAnna);
    const before = server.forChatCalls;
    await anna.e2ee.safetyNumberFor(CHAT, ANNA, BORIS);
    expect(server.forChatCalls - before).toBe(1);
    await device(server, BORIS, 'boris-laptop');
    expect(await anna.e2ee.safetyNumberFor(CHAT, ANNA, BORIS)).not.toBe(seenByAnna);
    for (const key of server.keys) if (key.userId === BORIS) key.revoked = true;
    expect(await anna.e2ee.safetyNumberFor(CHAT, ANNA, BORIS)).toBeNull();
    await anna.e2ee.reset();
    expect(await anna.e2ee.safetyNumberFor(CHAT, ANNA, VERA)).toBeNull();
  });

  it('finds the newest matching copies, newest first, whatever the case', async () => {
    const { boris } = await scene();
    for (let n = 1; n <= 5; n += 1) {
      await boris.db.decrypted.put({
        id: uuid(0x100 + n),
        chatId: CHAT,
        body: n === 3 ? 'nothing here' : `the Meeting number ${n}`,
        files: [],
        createdAt: `2026-01-15T09:00:0${n}.000Z`,
      });
    }
    const hits = await boris.e2ee.searchLocal('  MEETING ', 2);
    expect(hits.map((h) => h.body)).toEqual(['the Meeting number 5', 'the Meeting number 4']);
    expect(hits[0]).toEqual({
      id: uuid(0x105),
      chatId: CHAT,
      body: 'the Meeting number 5',
      createdAt: '2026-01-15T09:00:05.000Z',
    });
    expect((await boris.e2ee.searchLocal('meeting')).length).toBe(4);
    expect(await boris.e2ee.searchLocal(' m ')).toEqual([]);
  });
});
