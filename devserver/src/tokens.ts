import { randomBytes } from 'node:crypto';

/** An opaque secret text (tokens, challenge ids): random bytes in base64url. */
export function randomToken(bytes = 32): string {
  return randomBytes(bytes).toString('base64url');
}
