export {
  cryptoReady,
  decryptFile,
  deserializeSecret,
  encryptFile,
  envelopeAd,
  generateKeyPair,
  openFrom,
  safetyNumber,
  sealFor,
  serializeSecret,
  utf8,
} from './primitives';
export {
  DEVICES_TTL_MS,
  FILE_AD,
  MESSAGE_AD_PREFIX,
  NO_PEER_KEY_TEXT,
  NOT_READY_TEXT,
  PUBLIC_KEY_ENTRY,
  SAFETY_PREFIX,
  SECRET_KEY_ENTRY,
} from './constants';
export { E2eeUnavailableError } from './errors';
export { E2ee } from './service';
export { FILE_NAME_MAX, FILE_TYPE_MAX, FILE_TYPE_MIN } from './payload';
export type { E2eeDeps, LocalSearchHit, RememberedMessage } from './service';
export type { E2eePayload, FileSecret, KeyPair, SafetySide, Sealed } from './types';
