// Sealing and opening through the page's encryption service beside the bare libsodium calls
// that do the same cryptographic work, in the same run: the ratio is what the service adds
// (device-list handling, ids, JSON, memo). Then file sealing at 10 and 100 MiB with the
// process's peak resident memory. Run by hand: npx tsx bench/e2ee/run.ts [rounds]
import type { DeviceKey, Envelope, Message } from '@kelo/shared';
import sodium from 'libsodium-wrappers';
import type { DecryptedTable } from '../../web/src/lib/db';
import {
  cryptoReady,
  decryptFile,
  E2ee,
  encryptFile,
  generateKeyPair,
  PUBLIC_KEY_ENTRY,
  SECRET_KEY_ENTRY,
  serializeSecret,
} from '../../web/src/lib/e2ee';
import type { E2eePayload, KeyPair } from '../../web/src/lib/e2ee';
import { MemoryStore } from '../../web/src/testing/memoryStore';

// `file-peak [MiB]` measures only our file path, once, for the peak memory of that path alone.
const FILE_PEAK = process.argv[2] === 'file-peak';
const ROUNDS = FILE_PEAK ? 1 : Number(process.argv[2] ?? 5);
const CHAT = '0191f3a2-7c1e-7a10-8b2c-00000000c001';
const ME = '0191f3a2-7c1e-7a10-8b2c-0000000000a1';
const PEER = '0191f3a2-7c1e-7a10-8b2c-0000000000b1';
const B64 = () => sodium.base64_variants.URLSAFE_NO_PADDING;
const uuid = (n: number) => `0191f3a2-7c1e-7a10-8b2c-${n.toString(16).padStart(12, '0')}`;

/** Copies go nowhere: the figure is the service's work, not a database's. */
const noCopies: DecryptedTable = {
  get: () => Promise.resolve(undefined),
  put: () => Promise.resolve(),
  clear: () => Promise.resolve(),
  findNewest: () => Promise.resolve([]),
};

interface Party {
  e2ee: E2ee;
  pair: KeyPair;
  keyId: string;
}

/** A set-up service whose chat lists `devices`. */
async function party(devices: DeviceKey[], userId: string, pair: KeyPair, keyId: string) {
  const store = new MemoryStore();
  store.values.set(SECRET_KEY_ENTRY, serializeSecret(pair.secretKey));
  store.values.set(PUBLIC_KEY_ENTRY, pair.publicKey);
  const own = deviceKey(keyId, userId, pair.publicKey);
  const e2ee = new E2ee({
    api: {
      keys: {
        register: () => Promise.resolve(own),
        forChat: () => Promise.resolve({ devices }),
      },
    },
    members: () => Promise.resolve([ME, PEER]),
    secureStore: store,
    db: { decrypted: noCopies },
    deviceId: () => `device-${userId}`,
  });
  await e2ee.init();
  return { e2ee, pair, keyId } satisfies Party;
}

function deviceKey(id: string, userId: string, publicKey: string): DeviceKey {
  return {
    id,
    userId,
    deviceId: `device-${id}`,
    publicKey,
    createdAt: '2026-01-15T09:00:00.000Z',
    revoked: false,
  };
}

function sessionKeys(own: KeyPair, peer: string) {
  const ownPublic = sodium.from_base64(own.publicKey, B64());
  if (own.publicKey === peer) {
    const { sharedTx } = sodium.crypto_kx_client_session_keys(ownPublic, own.secretKey, ownPublic);
    return { tx: sharedTx, rx: sharedTx };
  }
  const peerPublic = sodium.from_base64(peer, B64());
  const keys =
    own.publicKey < peer
      ? sodium.crypto_kx_client_session_keys(ownPublic, own.secretKey, peerPublic)
      : sodium.crypto_kx_server_session_keys(ownPublic, own.secretKey, peerPublic);
  return { tx: keys.sharedTx, rx: keys.sharedRx };
}

/** The floor of sealing: encode once, then per recipient the session keys and one AEAD call. */
function bareSeal(
  own: KeyPair,
  ownId: string,
  keys: DeviceKey[],
  clientMsgId: string,
  payload: E2eePayload,
) {
  const plaintext = new TextEncoder().encode(JSON.stringify(payload));
  return keys.map((key) => {
    const { tx } = sessionKeys(own, key.publicKey);
    const nonce = sodium.randombytes_buf(sodium.crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
    const ad = new TextEncoder().encode(`kelo:e2ee:v1|${CHAT}|${clientMsgId}|${ownId}|${key.id}`);
    const ciphertext = sodium.crypto_aead_xchacha20poly1305_ietf_encrypt(
      plaintext,
      ad,
      null,
      nonce,
      tx,
    );
    return {
      ciphertext: sodium.to_base64(ciphertext, B64()),
      nonce: sodium.to_base64(nonce, B64()),
    };
  });
}

/** The floor of opening: find the envelope, session keys, one AEAD call, UTF-8 and JSON. */
function bareOpen(own: KeyPair, ownId: string, senderKey: string, message: Message): unknown {
  const envelope = message.envelopes.find((e) => e.recipientDeviceId === ownId) as Envelope;
  const { rx } = sessionKeys(own, senderKey);
  const ad = new TextEncoder().encode(
    `kelo:e2ee:v1|${message.chatId}|${message.clientMsgId}|${envelope.senderDeviceId}|${ownId}`,
  );
  const plain = sodium.crypto_aead_xchacha20poly1305_ietf_decrypt(
    null,
    sodium.from_base64(envelope.ciphertext, B64()),
    ad,
    sodium.from_base64(envelope.nonce, B64()),
    rx,
  );
  return JSON.parse(new TextDecoder('utf-8', { fatal: true }).decode(plain));
}

/** After a warm-up, the best of `ROUNDS` timings of `iterations` calls, in microseconds per call. */
async function time(iterations: number, run: (i: number) => unknown): Promise<number> {
  // One uncounted round first, so compilation and heap growth fall on neither side.
  for (let i = 0; i < iterations; i += 1) await run(ROUNDS * iterations + i);
  let best = Infinity;
  for (let round = 0; round < ROUNDS; round += 1) {
    const started = performance.now();
    for (let i = 0; i < iterations; i += 1) await run(round * iterations + i);
    best = Math.min(best, ((performance.now() - started) * 1000) / iterations);
  }
  return best;
}

const row = (label: string, ours: number, bare: number, unit = 'µs') =>
  console.log(
    `${label.padEnd(34)} ${ours.toFixed(1).padStart(10)} ${unit}  bare ${bare.toFixed(1).padStart(10)} ${unit}  ratio ${(ours / bare).toFixed(2)}×`,
  );

await cryptoReady();
await sodium.ready;
if (FILE_PEAK) {
  const size = Number(process.argv[3] ?? 100);
  const baseline = process.memoryUsage().rss;
  const bytes = new Uint8Array(size * 1024 * 1024).map((_, i) => i * 31);
  const started = performance.now();
  const sealed = encryptFile(bytes);
  const opened = decryptFile(sealed.data, sealed.secret);
  const ms = performance.now() - started;
  const peak = process.resourceUsage().maxRSS * 1024;
  console.log(
    `${size} MiB file, encrypt + decrypt once: ${ms.toFixed(0)} ms, ${opened.length === bytes.length ? 'bytes back' : 'MISMATCH'}; ` +
      `peak resident ${(peak / 1048576).toFixed(0)} MiB (${(baseline / 1048576).toFixed(0)} MiB before the file)`,
  );
  process.exit(0);
}
const text = 'x'.repeat(1024 - '{"v":1,"text":""}'.length);
const payload: E2eePayload = { v: 1, text };
console.log(
  `1 KiB payload (${new TextEncoder().encode(JSON.stringify(payload)).length} bytes), best of ${ROUNDS} rounds`,
);

// `count` recipient devices of the peer; the sender's own device, missing from the chat's list,
// is added by the service, so both figures seal count + 1 envelopes.
for (const count of [1, 10, 50]) {
  const mePair = generateKeyPair();
  const meId = uuid(0xa000);
  const peerPairs = Array.from({ length: count }, () => generateKeyPair());
  const peerKeys = peerPairs.map((pair, i) => deviceKey(uuid(0xb000 + i), PEER, pair.publicKey));
  const sealKeys = [...peerKeys, deviceKey(meId, ME, mePair.publicKey)];
  const sender = await party(peerKeys, ME, mePair, meId);
  const iterations = Math.max(20, Math.round(2000 / count));
  const label = `${count} device${count === 1 ? '' : 's'}`;
  const sealOurs = await time(iterations, (i) => sender.e2ee.seal(CHAT, uuid(i), ME, payload));
  const sealBare = await time(iterations, (i) =>
    bareSeal(mePair, meId, sealKeys, uuid(i), payload),
  );
  row(`seal for ${label} (+ own)`, sealOurs, sealBare);

  const recipientPair = peerPairs[0] as KeyPair;
  const recipientId = uuid(0xb000);
  const envelopes = await sender.e2ee.seal(CHAT, uuid(0xc0ffee), ME, payload);
  const recipient = await party(sealKeys, PEER, recipientPair, recipientId);
  const base: Message = {
    id: '',
    chatId: CHAT,
    senderId: ME,
    clientMsgId: uuid(0xc0ffee),
    kind: 'encrypted',
    body: null,
    replyTo: null,
    forwardedFrom: null,
    attachments: [],
    reactions: [],
    envelopes,
    editedAt: null,
    deletedAt: null,
    createdAt: '2026-01-15T09:00:00.000Z',
  };
  // Each opening is a message the memo has not seen, so every call decrypts.
  const openOurs = await time(iterations, (i) =>
    recipient.e2ee.open({ ...base, id: uuid(0x100000 + i) }),
  );
  const openBare = await time(iterations, () =>
    bareOpen(recipientPair, recipientId, mePair.publicKey, base),
  );
  row(`open 1 of ${envelopes.length} envelopes`, openOurs, openBare);
}

const mib = (bytes: number) => (bytes / 1024 / 1024).toFixed(0);
const peakBefore = process.resourceUsage().maxRSS * 1024;
for (const size of [10, 100]) {
  // Content does not matter to the cipher; a pattern avoids a slow 100 MiB random fill.
  const bytes = new Uint8Array(size * 1024 * 1024).map((_, i) => i * 31);
  const fileRounds = size === 100 ? 2 : ROUNDS;
  const run = async (work: () => unknown) => {
    await work();
    let best = Infinity;
    for (let round = 0; round < fileRounds; round += 1) {
      const started = performance.now();
      await work();
      best = Math.min(best, performance.now() - started);
    }
    return best;
  };
  let sealed = encryptFile(bytes);
  const encOurs = await run(() => (sealed = encryptFile(bytes)));
  const encBare = await run(() => {
    const key = sodium.crypto_aead_xchacha20poly1305_ietf_keygen();
    const nonce = sodium.randombytes_buf(sodium.crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
    return sodium.crypto_aead_xchacha20poly1305_ietf_encrypt(
      bytes,
      'kelo:file:v1',
      null,
      nonce,
      key,
    );
  });
  row(`encrypt a ${size} MiB file`, encOurs, encBare, 'ms');
  const decOurs = await run(() => decryptFile(sealed.data, sealed.secret));
  const key = sodium.from_base64(sealed.secret.key, B64());
  const nonce = sodium.from_base64(sealed.secret.nonce, B64());
  const decBare = await run(() =>
    sodium.crypto_aead_xchacha20poly1305_ietf_decrypt(
      null,
      sealed.data,
      'kelo:file:v1',
      nonce,
      key,
    ),
  );
  row(`decrypt a ${size} MiB file`, decOurs, decBare, 'ms');
  console.log(`  peak resident memory so far: ${mib(process.resourceUsage().maxRSS * 1024)} MiB`);
}
console.log(`peak resident memory before the files: ${mib(peakBefore)} MiB`);
