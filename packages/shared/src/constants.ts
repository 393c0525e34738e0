// Limits and fixed values that the client and the server agree on.

export const OTP_CODE_LENGTH = 6;
export const OTP_TTL_SEC = 300;
export const OTP_MAX_ATTEMPTS = 5;
export const OTP_RESEND_INTERVAL_SEC = 60;

export const ACCESS_TOKEN_TTL_SEC = 15 * 60;
export const REFRESH_TOKEN_TTL_SEC = 60 * 24 * 60 * 60;

/** Members of a group, the owner included. */
export const GROUP_MAX_MEMBERS = 500;
export const CHANNEL_MAX_MEMBERS = 200_000;
export const PINNED_CHATS_MAX = 15;
/** Chats one forward may reach. */
export const FORWARD_TARGETS_MAX = 20;

/** Longest voice note; also the upper bound of an attachment's `durationMs`. */
export const VOICE_NOTE_MAX_MS = 60 * 60 * 1000;
export const VIDEO_NOTE_MAX_MS = 60_000;

/** Request header that carries the client version (sent by every client from 0.3.0 on). */
export const CLIENT_VERSION_HEADER = 'X-Kelo-Client';

export const MESSAGE_MAX_LENGTH = 4096;
export const GROUP_TITLE_MAX_LENGTH = 128;
export const DISPLAY_NAME_MAX_LENGTH = 64;
export const BIO_MAX_LENGTH = 160;
export const ATTACHMENT_MAX_BYTES = 100 * 1024 * 1024;

export const PAGE_SIZE_DEFAULT = 50;
export const PAGE_SIZE_MAX = 100;

export const USERNAME_MIN_LENGTH = 5;
export const USERNAME_MAX_LENGTH = 32;
/**
 * A Latin letter first, a Latin letter or digit last, Latin letters, digits or "_" between.
 * The length bounds and the ban on "__" are separate rules of `usernameSchema`.
 */
export const USERNAME_PATTERN = /^[A-Za-z][A-Za-z0-9_]*[A-Za-z0-9]$/;

export const DEEP_LINK_SCHEME = 'kelochat';
