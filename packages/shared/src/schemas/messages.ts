import { z } from 'zod';
import {
  FORWARD_TARGETS_MAX,
  MESSAGE_MAX_LENGTH,
  PAGE_SIZE_DEFAULT,
  PAGE_SIZE_MAX,
} from '../constants';
import { paginated } from './common';
import {
  integerSchema,
  isEmojiText,
  queryInteger,
  timestampSchema,
  uuidSchema,
} from './primitives';

const ATTACHMENTS_PER_MESSAGE_MAX = 10;
const ENVELOPES_PER_MESSAGE_MAX = 64;

export const messageKindSchema = z.enum(['text', 'media', 'system', 'encrypted']);

/** A reaction. */
export const emojiSchema = z.string().refine(isEmojiText, { error: 'emoji_format' });

export const attachmentKindSchema = z.enum(['file', 'image', 'video', 'voice', 'video_note']);

export type AttachmentKind = z.infer<typeof attachmentKindSchema>;

export const attachmentSchema = z.object({
  id: uuidSchema,
  fileName: z.string(),
  mime: z.string(),
  size: integerSchema,
  width: integerSchema.nullable(),
  height: integerSchema.nullable(),
  /** The stored file is end-to-end encrypted. */
  encrypted: z.boolean(),
  kind: attachmentKindSchema,
  durationMs: integerSchema.nullable(),
  /** Voice notes only: standard Base64 of 64 one-byte peak levels. */
  waveform: z.string().nullable(),
});

export type Attachment = z.infer<typeof attachmentSchema>;

export const reactionSummarySchema = z.object({
  emoji: z.string(),
  /** Who reacted with it. */
  userIds: z.array(uuidSchema),
});

export type ReactionSummary = z.infer<typeof reactionSummarySchema>;

/**
 * One recipient device's copy of an end-to-end message. Both device ids are the server's ids of
 * registered device keys.
 */
export const envelopeSchema = z.object({
  recipientDeviceId: uuidSchema,
  senderDeviceId: uuidSchema,
  ciphertext: z.string().max(65_536),
  nonce: z.string().max(64),
});

export type Envelope = z.infer<typeof envelopeSchema>;

const envelopesSchema = z.array(envelopeSchema).max(ENVELOPES_PER_MESSAGE_MAX);

export const messageSchema = z.object({
  id: uuidSchema,
  chatId: uuidSchema,
  senderId: uuidSchema.nullable(),
  /** Chosen by the sending client. */
  clientMsgId: uuidSchema,
  kind: messageKindSchema,
  body: z.string().nullable(),
  replyTo: z
    .object({
      id: uuidSchema,
      senderId: uuidSchema.nullable(),
      body: z.string().nullable(),
      kind: messageKindSchema,
      deleted: z.boolean(),
    })
    .nullable(),
  forwardedFrom: z
    .object({
      messageId: uuidSchema.nullable(),
      senderId: uuidSchema.nullable(),
    })
    .nullable(),
  attachments: z.array(attachmentSchema),
  reactions: z.array(reactionSummarySchema),
  envelopes: z.array(envelopeSchema),
  editedAt: timestampSchema.nullable(),
  deletedAt: timestampSchema.nullable(),
  createdAt: timestampSchema,
});

export type Message = z.infer<typeof messageSchema>;

/** Used by the REST send and inside the realtime `message.send` frame. */
export const sendMessageBodySchema = z
  .object({
    clientMsgId: uuidSchema,
    // Sent as typed: only the emptiness rule looks at the trimmed text.
    body: z.string().max(MESSAGE_MAX_LENGTH).optional(),
    replyToId: uuidSchema.optional(),
    attachmentIds: z.array(uuidSchema).max(ATTACHMENTS_PER_MESSAGE_MAX).default([]),
    envelopes: envelopesSchema.optional(),
  })
  .refine(
    (message) =>
      (message.body !== undefined && message.body.trim() !== '') ||
      message.attachmentIds.length > 0 ||
      (message.envelopes?.length ?? 0) > 0,
    { error: 'empty_message' },
  );

export type SendMessageBody = z.infer<typeof sendMessageBodySchema>;
export type SendMessageBodyInput = z.input<typeof sendMessageBodySchema>;

export const editMessageBodySchema = z.object({
  body: z.string().max(MESSAGE_MAX_LENGTH).optional(),
  envelopes: envelopesSchema.optional(),
});

export const forwardBodySchema = z.object({
  messageIds: z.array(uuidSchema).min(1).max(50),
  toChatIds: z.array(uuidSchema).min(1).max(FORWARD_TARGETS_MAX),
});

export const historyQuerySchema = z.object({
  before: uuidSchema.optional(),
  after: uuidSchema.optional(),
  limit: queryInteger(1, PAGE_SIZE_MAX).default(PAGE_SIZE_DEFAULT),
});

export type HistoryQuery = z.infer<typeof historyQuerySchema>;
export type HistoryQueryInput = z.input<typeof historyQuerySchema>;

export const historyResponseSchema = paginated(messageSchema);

/** The tabs of a chat's media history; "media" is photos and videos. */
export const mediaTabSchema = z.enum(['media', 'file', 'voice', 'video_note']);

export type MediaTab = z.infer<typeof mediaTabSchema>;

export const mediaQuerySchema = z.object({
  tab: mediaTabSchema,
  before: uuidSchema.optional(),
  limit: queryInteger(1, PAGE_SIZE_MAX).default(PAGE_SIZE_DEFAULT),
});

export const markReadBodySchema = z.object({ messageId: uuidSchema });
