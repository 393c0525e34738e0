// Seals vectors with the page's own encryption service and prints them as JSON, for
// e2ee_vectors.py to check with an independent implementation. Fresh random keys every run.
// Run through web/scripts/e2ee-interop.sh.
import type { DecryptedMessage, DecryptedTable } from '../src/lib/db';
import {
  cryptoReady,
  E2ee,
  encryptFile,
  generateKeyPair,
  PUBLIC_KEY_ENTRY,
  safetyNumber,
  SECRET_KEY_ENTRY,
  serializeSecret,
} from '../src/lib/e2ee';
import type { E2eePayload } from '../src/lib/e2ee';
import { FakeKeyServer } from '../src/testing/fakeKeyServer';
import { MemoryStore } from '../src/testing/memoryStore';

const CHAT = '0191f3a2-7c1e-7a10-8b2c-00000000c001';
const ANNA = '0191f3a2-7c1e-7a10-8b2c-0000000000a1';
const BORIS = '0191f3a2-7c1e-7a10-8b2c-0000000000b1';
const keyId = (n: number) => `0191f3a2-7c1e-7a10-8b2c-00000000d00${n}`;
const clientMsgId = (n: number) => `0191f3a2-7c1e-7a10-8b2c-0000000000e${n}`;

const noCopies: DecryptedTable = {
  get: () => Promise.resolve(undefined),
  put: (_copy: DecryptedMessage) => Promise.resolve(),
  clear: () => Promise.resolve(),
  findNewest: () => Promise.resolve([]),
};

await cryptoReady();

const server = new FakeKeyServer();
const devices = [
  { userId: ANNA, name: 'anna-phone' },
  { userId: ANNA, name: 'anna-laptop' },
  { userId: BORIS, name: 'boris-phone' },
].map(({ userId, name }, index) => {
  const pair = generateKeyPair();
  const store = new MemoryStore();
  store.values.set(SECRET_KEY_ENTRY, serializeSecret(pair.secretKey));
  store.values.set(PUBLIC_KEY_ENTRY, pair.publicKey);
  const id = keyId(index + 1);
  const e2ee = new E2ee({
    api: server.api(userId, id),
    members: () => Promise.resolve([ANNA, BORIS]),
    secureStore: store,
    db: { decrypted: noCopies },
    deviceId: () => `device-${name}`,
  });
  return { e2ee, userId, keyId: id, pair };
});
for (const device of devices) await device.e2ee.init();

// Keys deliberately in the wrong order: the wire order is the service's job.
const payloads: E2eePayload[] = [
  { text: 'Привет! 👋 café', v: 1 },
  {
    files: [
      {
        attachmentId: '0191f3a2-7c1e-7a10-8b2c-0000000f0001',
        name: 'голос.ogg',
        mime: 'audio/ogg',
        size: 2048,
        key: encryptFile(new Uint8Array(1)).secret.key,
        nonce: encryptFile(new Uint8Array(1)).secret.nonce,
        kind: 'voice',
        durationMs: 3100,
        waveform: 'AAECAwQFBgc=',
      },
    ],
    text: 'with a note',
    v: 1,
  },
  { v: 1 },
];

const messages = [];
for (const [index, payload] of payloads.entries()) {
  const sender = devices[index % devices.length];
  if (!sender) continue;
  const id = clientMsgId(index + 1);
  messages.push({
    chatId: CHAT,
    clientMsgId: id,
    payload,
    envelopes: await sender.e2ee.seal(CHAT, id, sender.userId, payload),
  });
}

const files = [0, 1, 1000, 65_536].map((size) => {
  const plain = crypto.getRandomValues(new Uint8Array(size));
  const { data, secret } = encryptFile(plain);
  return {
    plain: Buffer.from(plain).toString('base64url'),
    encrypted: Buffer.from(data).toString('base64url'),
    ...secret,
  };
});

const sides = [
  {
    userId: BORIS,
    publicKeys: server.keys.filter((k) => k.userId === BORIS).map((k) => k.publicKey),
  },
  {
    userId: ANNA,
    publicKeys: server.keys.filter((k) => k.userId === ANNA).map((k) => k.publicKey),
  },
];
const anna = devices[0];
const safety = [
  { name: 'by the primitive', sides, digits: safetyNumber(sides) },
  {
    name: 'by the service',
    sides,
    digits: (await anna?.e2ee.safetyNumberFor(CHAT, ANNA, BORIS)) ?? '',
  },
];

const vectors = {
  generator: 'the page (Node)',
  devices: Object.fromEntries(
    devices.map((d) => [
      d.keyId,
      {
        keyId: d.keyId,
        userId: d.userId,
        publicKey: d.pair.publicKey,
        secretKey: serializeSecret(d.pair.secretKey),
      },
    ]),
  ),
  messages,
  files,
  safety,
};
process.stdout.write(`${JSON.stringify(vectors, null, 2)}\n`);
