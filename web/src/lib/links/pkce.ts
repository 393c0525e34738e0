// PKCE for the Google sign-in: a random verifier and its S256 challenge, on WebCrypto alone (this
// module is in the main script and must not pull in the encryption library).

function base64url(bytes: Uint8Array): string {
  let binary = '';
  for (const byte of bytes) binary += String.fromCharCode(byte);
  return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

const VERIFIER_BYTES = 32;

/** 32 random bytes in unpadded base64url: 43 characters. */
export function createVerifier(): string {
  return base64url(crypto.getRandomValues(new Uint8Array(VERIFIER_BYTES)));
}

/** The SHA-256 digest of the verifier's UTF-8 bytes, in unpadded base64url. */
export async function challengeFor(verifier: string): Promise<string> {
  const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(verifier));
  return base64url(new Uint8Array(digest));
}
