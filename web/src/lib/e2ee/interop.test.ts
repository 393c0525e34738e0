// Vectors made by an independent implementation (python3-nacl with hashlib.blake2b, see
// web/scripts/e2ee_vectors.py): our primitives must open what it sealed, byte for byte.
import { beforeAll, describe, expect, it } from 'vitest';
import { fromBase64Url } from './base64url';
import vectors from './fixtures/python-vectors.json';
import { decodePayload, encodePayload } from './payload';
import {
  cryptoReady,
  decryptFile,
  deserializeSecret,
  envelopeAd,
  openFrom,
  safetyCanonical,
  safetyNumber,
} from './primitives';
import type { E2eePayload, KeyPair } from './types';

beforeAll(() => cryptoReady());

type DeviceName = keyof typeof vectors.devices;

const pairOf = (name: string): KeyPair => {
  const device = vectors.devices[name as DeviceName];
  return { publicKey: device.publicKey, secretKey: deserializeSecret(device.secretKey) };
};

describe('vectors sealed by python3-nacl', () => {
  it('pairs keys whose text order differs from their byte order', () => {
    const { low, high } = vectors.devices;
    expect(low.publicKey < high.publicKey).toBe(true);
    const [lowBytes, highBytes] = [fromBase64Url(low.publicKey), fromBase64Url(high.publicKey)];
    const firstDiff = lowBytes.findIndex((byte, i) => byte !== highBytes[i]);
    expect((lowBytes[firstDiff] ?? 0) > (highBytes[firstDiff] ?? 0)).toBe(true);
  });

  it.each(vectors.envelopes.map((vector) => [`${vector.sender} to ${vector.recipient}`, vector]))(
    'opens the envelope from %s',
    (_, vector) => {
      const sender = vectors.devices[vector.sender as DeviceName];
      const recipient = vectors.devices[vector.recipient as DeviceName];
      const ad = envelopeAd(vector.chatId, vector.clientMsgId, sender.keyId, recipient.keyId);
      expect(ad).toBe(vector.additionalData);
      const opened = openFrom(pairOf(vector.recipient), sender.publicKey, vector.envelope, ad);
      expect(opened).toEqual(fromBase64Url(vector.plaintext));
      expect(decodePayload(opened)).toEqual(vector.payload);
    },
  );

  it.each(vectors.envelopes.map((vector) => [vector.clientMsgId, vector.payload]))(
    'encodes payload %s to the same bytes, whatever order its keys were built in',
    (_, payload) => {
      const scrambled = Object.fromEntries(Object.entries(payload).reverse()) as E2eePayload;
      const vector = vectors.envelopes.find((v) => v.payload === payload);
      expect(encodePayload(scrambled)).toEqual(fromBase64Url(vector?.plaintext ?? ''));
    },
  );

  it.each(vectors.files.map((file, index) => [index, file]))('opens file %s', (_, file) => {
    expect(decryptFile(fromBase64Url(file.encrypted), file)).toEqual(fromBase64Url(file.plain));
  });

  it.each(vectors.safety.map((vector) => [vector.name, vector]))(
    'computes the safety number of %s',
    (_, vector) => {
      expect(safetyCanonical(vector.sides)).toBe(vector.canonical);
      expect(safetyNumber(vector.sides)).toBe(vector.digits);
      expect(safetyNumber([...vector.sides].reverse())).toBe(vector.digits);
    },
  );
});
