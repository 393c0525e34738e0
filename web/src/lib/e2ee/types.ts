import type { OutboxFile } from '../db';

/** A device's long-term X25519 key pair. */
export interface KeyPair {
  /** Unpadded base64url of the 32-byte public key (43 characters). */
  publicKey: string;
  /** The 32 raw secret-key bytes. */
  secretKey: Uint8Array;
}

/** One sealed envelope body: unpadded base64url texts. */
export interface Sealed {
  ciphertext: string;
  nonce: string;
}

/** The per-file secret, unpadded base64url texts; travels only inside an encrypted payload. */
export interface FileSecret {
  key: string;
  nonce: string;
}

/** The plaintext of every envelope of a message. */
export interface E2eePayload {
  v: 1;
  text?: string;
  files?: OutboxFile[];
}

/** One user's side of a safety number. */
export interface SafetySide {
  userId: string;
  publicKeys: readonly string[];
}
