import { sodium } from './sodium';

/** Unpadded URL-safe Base64, the form of every key, nonce and ciphertext on the wire. */
export function toBase64Url(bytes: Uint8Array): string {
  return sodium.to_base64(bytes, sodium.base64_variants.URLSAFE_NO_PADDING);
}

/** Fails on padding, another alphabet or stray characters. */
export function fromBase64Url(text: string): Uint8Array {
  return sodium.from_base64(text, sodium.base64_variants.URLSAFE_NO_PADDING);
}
