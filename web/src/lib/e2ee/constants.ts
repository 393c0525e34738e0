// Fixed texts and numbers of the encryption layer. They are part of the wire format: every
// device of every build must use the same ones.

/** Prefix of a message envelope's additional data. */
export const MESSAGE_AD_PREFIX = 'kelo:e2ee:v1|';
/** The additional data of every encrypted file. */
export const FILE_AD = 'kelo:file:v1';
/** Prefix of the text hashed into the safety number. */
export const SAFETY_PREFIX = 'kelo:safety:v1|';
/** Bytes of the safety-number digest: six slices of five. */
export const SAFETY_DIGEST_BYTES = 30;
/** How long a chat's device list serves openings. */
export const DEVICES_TTL_MS = 30_000;
/** The only payload version. */
export const PAYLOAD_VERSION = 1;

/** Secure-store keys of the device's key pair. */
export const SECRET_KEY_ENTRY = 'e2ee_sk';
export const PUBLIC_KEY_ENTRY = 'e2ee_pk';

export const NOT_READY_TEXT = 'Шифрование ещё не готово на этом устройстве';
export const NO_PEER_KEY_TEXT =
  'Собеседник ещё не открыл kelo chat — отправить зашифрованное сообщение пока нельзя';
