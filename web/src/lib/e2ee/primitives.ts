// The encryption primitives over libsodium: key pairs, pairwise session keys, message envelopes,
// file sealing and the safety number. `cryptoReady` must have completed before any is used.
import { fromBase64Url, toBase64Url } from './base64url';
import { FILE_AD, MESSAGE_AD_PREFIX, SAFETY_DIGEST_BYTES, SAFETY_PREFIX } from './constants';
import { sodium } from './sodium';
import type { FileSecret, KeyPair, SafetySide, Sealed } from './types';
import { utf8 } from './utf8';

export { cryptoReady } from './sodium';
export { utf8 } from './utf8';

export function generateKeyPair(): KeyPair {
  const { publicKey, privateKey } = sodium.crypto_kx_keypair();
  return { publicKey: toBase64Url(publicKey), secretKey: privateKey };
}

export function serializeSecret(secretKey: Uint8Array): string {
  return toBase64Url(secretKey);
}

export function deserializeSecret(text: string): Uint8Array {
  return fromBase64Url(text);
}

export function envelopeAd(
  chatId: string,
  clientMsgId: string,
  senderKeyId: string,
  recipientKeyId: string,
): string {
  return `${MESSAGE_AD_PREFIX}${chatId}|${clientMsgId}|${senderKeyId}|${recipientKeyId}`;
}

interface SessionKeys {
  transmit: Uint8Array;
  receive: Uint8Array;
}

/**
 * The pair's session keys. Roles follow the order of the public keys as base64url text (code
 * unit by code unit, not the raw bytes): the smaller key is the client. A device talking to
 * itself uses the client transmit key both ways.
 */
function sessionKeys(own: KeyPair, peerPublicKey: string): SessionKeys {
  const ownPublic = fromBase64Url(own.publicKey);
  if (own.publicKey === peerPublicKey) {
    const { sharedTx } = sodium.crypto_kx_client_session_keys(ownPublic, own.secretKey, ownPublic);
    return { transmit: sharedTx, receive: sharedTx };
  }
  const peerPublic = fromBase64Url(peerPublicKey);
  const keys =
    own.publicKey < peerPublicKey
      ? sodium.crypto_kx_client_session_keys(ownPublic, own.secretKey, peerPublic)
      : sodium.crypto_kx_server_session_keys(ownPublic, own.secretKey, peerPublic);
  return { transmit: keys.sharedTx, receive: keys.sharedRx };
}

function forget(keys: SessionKeys): void {
  sodium.memzero(keys.transmit);
  if (keys.receive !== keys.transmit) sodium.memzero(keys.receive);
}

export function sealFor(
  own: KeyPair,
  recipientPublicKey: string,
  plaintext: Uint8Array,
  additionalData: string,
): Sealed {
  const keys = sessionKeys(own, recipientPublicKey);
  try {
    const nonce = sodium.randombytes_buf(sodium.crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
    const ciphertext = sodium.crypto_aead_xchacha20poly1305_ietf_encrypt(
      plaintext,
      utf8.encode(additionalData),
      null,
      nonce,
      keys.transmit,
    );
    return { ciphertext: toBase64Url(ciphertext), nonce: toBase64Url(nonce) };
  } finally {
    forget(keys);
  }
}

/** Fails when the sealed bytes, the additional data or the keys do not match. */
export function openFrom(
  own: KeyPair,
  senderPublicKey: string,
  sealed: Sealed,
  additionalData: string,
): Uint8Array {
  const keys = sessionKeys(own, senderPublicKey);
  try {
    return sodium.crypto_aead_xchacha20poly1305_ietf_decrypt(
      null,
      fromBase64Url(sealed.ciphertext),
      utf8.encode(additionalData),
      fromBase64Url(sealed.nonce),
      keys.receive,
    );
  } finally {
    forget(keys);
  }
}

/** Seals a file under a key and nonce of its own: the file's bytes followed by the tag. */
export function encryptFile(bytes: Uint8Array): { data: Uint8Array; secret: FileSecret } {
  const key = sodium.crypto_aead_xchacha20poly1305_ietf_keygen();
  const nonce = sodium.randombytes_buf(sodium.crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
  const data = sodium.crypto_aead_xchacha20poly1305_ietf_encrypt(
    bytes,
    utf8.encode(FILE_AD),
    null,
    nonce,
    key,
  );
  const secret = { key: toBase64Url(key), nonce: toBase64Url(nonce) };
  sodium.memzero(key);
  return { data, secret };
}

/** Fails on a wrong key or nonce and on damaged bytes. */
export function decryptFile(data: Uint8Array, secret: FileSecret): Uint8Array {
  return sodium.crypto_aead_xchacha20poly1305_ietf_decrypt(
    null,
    data,
    utf8.encode(FILE_AD),
    fromBase64Url(secret.nonce),
    fromBase64Url(secret.key),
  );
}

const byCodeUnit = (a: string, b: string): number => (a < b ? -1 : a > b ? 1 : 0);

/** The text both sides hash: sides in locale order of their user ids, keys in code-unit order. */
export function safetyCanonical(sides: readonly SafetySide[]): string {
  return [...sides]
    .sort((a, b) => a.userId.localeCompare(b.userId))
    .map((side) => `${side.userId}:${[...side.publicKeys].sort(byCodeUnit).join(',')}`)
    .join('|');
}

/** Six groups of five digits from the BLAKE2b digest of the sides. */
export function safetyNumber(sides: readonly SafetySide[]): string {
  const digest = sodium.crypto_generichash(
    SAFETY_DIGEST_BYTES,
    utf8.encode(SAFETY_PREFIX + safetyCanonical(sides)),
    null,
  );
  return safetyDigits(digest);
}

/**
 * The digest as six five-digit groups, one per five-byte slice. The slice's first byte stays
 * out (32 of its 40 bits are read): every build has always read only the last four.
 */
export function safetyDigits(digest: Uint8Array): string {
  const groups: string[] = [];
  for (let offset = 0; offset + 5 <= digest.length; offset += 5) {
    const view = new DataView(digest.buffer, digest.byteOffset + offset + 1, 4);
    groups.push(String(view.getUint32(0, false) % 100_000).padStart(5, '0'));
  }
  return groups.join(' ');
}
