import { z } from 'zod';
import { ATTACHMENT_MAX_BYTES, VOICE_NOTE_MAX_MS } from '../constants';
import { deviceIdSchema } from './auth';
import { messageSchema, attachmentKindSchema } from './messages';
import {
  integerSchema,
  queryInteger,
  timestampSchema,
  trimmedText,
  urlSchema,
  uuidSchema,
} from './primitives';

export const AVATAR_MAX_BYTES = 5 * 1024 * 1024;
export const AVATAR_MIME = ['image/jpeg', 'image/png', 'image/webp', 'image/gif'] as const;

const IMAGE_SIDE_MAX = 20_000;
/** An X25519 public key: 32 bytes in unpadded base64url. */
const X25519_PUBLIC_KEY_PATTERN = /^[A-Za-z0-9_-]{43}$/;
/** Base64 in either alphabet, padding allowed. */
const WAVEFORM_PATTERN = /^[A-Za-z0-9+/=_-]{0,128}$/;

/** A device's registered public key. */
export const deviceKeySchema = z.object({
  id: uuidSchema,
  userId: uuidSchema,
  deviceId: z.string(),
  publicKey: z.string(),
  createdAt: timestampSchema,
  revoked: z.boolean(),
});

export type DeviceKey = z.infer<typeof deviceKeySchema>;

export const registerDeviceKeyBodySchema = z.object({
  deviceId: deviceIdSchema,
  publicKey: z.string().regex(X25519_PUBLIC_KEY_PATTERN, { error: 'x25519_public_key' }),
});

export const deviceKeysResponseSchema = z.object({ devices: z.array(deviceKeySchema) });

/** A measured picture side in pixels. */
export const imageSideSchema = integerSchema.positive().max(IMAGE_SIDE_MAX);

/** A note's waveform: Base64 of its peak levels. */
export const waveformSchema = z.string().regex(WAVEFORM_PATTERN, { error: 'waveform_format' });

export const presignAttachmentBodySchema = z.object({
  fileName: trimmedText(1, 255),
  mime: trimmedText(3, 128),
  size: integerSchema.positive().max(ATTACHMENT_MAX_BYTES),
  encrypted: z.boolean().default(false),
  width: imageSideSchema.optional(),
  height: imageSideSchema.optional(),
  kind: attachmentKindSchema.optional(),
  durationMs: integerSchema.min(0).max(VOICE_NOTE_MAX_MS).optional(),
  waveform: waveformSchema.optional(),
});

export type PresignAttachmentBody = z.infer<typeof presignAttachmentBodySchema>;
export type PresignAttachmentBodyInput = z.input<typeof presignAttachmentBodySchema>;

export const presignResponseSchema = z.object({
  /** The attachment's id, or for an avatar the storage key to pass to the avatar call. */
  id: z.string(),
  /** The presigned object-storage address. */
  uploadUrl: urlSchema,
  /** Headers the upload must carry. */
  headers: z.record(z.string(), z.string()),
  expiresInSec: integerSchema,
});

export type PresignResponse = z.infer<typeof presignResponseSchema>;

export const mediaUrlResponseSchema = z.object({
  /** A presigned download address. */
  url: urlSchema,
  expiresInSec: integerSchema,
});

export const presignAvatarBodySchema = z.object({
  mime: z.enum(AVATAR_MIME),
  size: integerSchema.positive().max(AVATAR_MAX_BYTES),
});

export const setAvatarBodySchema = z.object({ key: z.string().min(10).max(256) });

export const searchQuerySchema = z.object({
  q: trimmedText(2, 128),
  chatId: uuidSchema.optional(),
  limit: queryInteger(1, 50).default(30),
});

export const searchResponseSchema = z.object({
  messages: z.array(z.object({ message: messageSchema, chatTitle: z.string() })),
});

export type SearchResponse = z.infer<typeof searchResponseSchema>;

export const registerPushTokenBodySchema = z.object({
  token: trimmedText(10, 4096),
  platform: z.literal('fcm').default('fcm'),
});

/** Firebase Cloud Messaging settings handed out by the server. */
const pushConfigSchema = z.object({
  projectId: z.string(),
  applicationId: z.string(),
  apiKey: z.string(),
  senderId: z.string(),
});

export type PushConfig = z.infer<typeof pushConfigSchema>;

/** `fcm` is null when push is not configured. */
export const pushConfigResponseSchema = z.object({ fcm: pushConfigSchema.nullable() });
