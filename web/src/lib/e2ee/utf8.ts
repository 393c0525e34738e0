const encoder = new TextEncoder();
// Fatal: a payload with broken bytes must not open as text with replacement characters. The
// byte-order mark is kept, so the bytes decoded are exactly the bytes sealed.
const decoder = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true });

export const utf8 = {
  encode: (text: string): Uint8Array => encoder.encode(text),
  /** Fails on bytes that are not valid UTF-8. */
  decode: (bytes: Uint8Array): string => decoder.decode(bytes),
};
