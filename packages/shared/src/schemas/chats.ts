import { z } from 'zod';
import { GROUP_MAX_MEMBERS, GROUP_TITLE_MAX_LENGTH } from '../constants';
import { messageSchema } from './messages';
import {
  hasAnyKey,
  integerSchema,
  timestampSchema,
  trimmedText,
  urlSchema,
  uuidSchema,
} from './primitives';
import { publicUserSchema, usernameSchema } from './users';

const CHAT_DESCRIPTION_MAX_LENGTH = 512;
const PRESENCE_IDS_MAX = 100;

const chatTitleSchema = trimmedText(1, GROUP_TITLE_MAX_LENGTH);
const chatDescriptionSchema = trimmedText(0, CHAT_DESCRIPTION_MAX_LENGTH);

export const chatTypeSchema = z.enum(['direct', 'group', 'channel']);

export type ChatType = z.infer<typeof chatTypeSchema>;

export const memberRoleSchema = z.enum(['owner', 'admin', 'member']);

/** One entry of the user's chat list. */
export const chatSummarySchema = z.object({
  id: uuidSchema,
  type: chatTypeSchema,
  title: z.string(),
  avatarUrl: z.string().nullable(),
  /** The server marks the chat as end-to-end encrypted. */
  isE2ee: z.boolean(),
  /** The other person of a direct chat. */
  peer: publicUserSchema.nullable(),
  memberCount: integerSchema,
  /** The user's own role. */
  role: memberRoleSchema,
  pinnedAt: timestampSchema.nullable(),
  archivedAt: timestampSchema.nullable(),
  mutedUntil: timestampSchema.nullable(),
  markedUnread: z.boolean(),
  /** The public link name of a channel. */
  username: z.string().nullable(),
  isPublic: z.boolean(),
  lastMessage: messageSchema.nullable(),
  lastMessageAt: timestampSchema.nullable(),
  unreadCount: integerSchema,
  /** The user's read mark. */
  lastReadId: uuidSchema.nullable(),
  createdAt: timestampSchema,
});

export type ChatSummary = z.infer<typeof chatSummarySchema>;

export const chatMemberSchema = z.object({
  user: publicUserSchema,
  role: memberRoleSchema,
  joinedAt: timestampSchema,
});

export type ChatMember = z.infer<typeof chatMemberSchema>;

export const chatDetailsSchema = chatSummarySchema.extend({
  description: z.string().nullable(),
  /** A channel lists only its admins to subscribers; a group lists everyone. */
  members: z.array(chatMemberSchema),
  /** Visible to owners and admins. */
  inviteLink: z.string().nullable(),
  /** Channel posts carry their author's name. */
  signMessages: z.boolean(),
  reactionsEnabled: z.boolean(),
});

export type ChatDetails = z.infer<typeof chatDetailsSchema>;

/** What a non-member sees before joining: a public channel's page or an invitation. */
export const chatPreviewSchema = z.object({
  id: uuidSchema,
  type: chatTypeSchema,
  title: z.string(),
  description: z.string().nullable(),
  avatarUrl: z.string().nullable(),
  username: z.string().nullable(),
  isPublic: z.boolean(),
  memberCount: integerSchema,
  isMember: z.boolean(),
  /** The latest posts of a public channel. */
  posts: z.array(messageSchema),
});

export type ChatPreview = z.infer<typeof chatPreviewSchema>;

export const channelSearchResponseSchema = z.object({ channels: z.array(chatPreviewSchema) });

export const inviteLinkResponseSchema = z.object({ inviteLink: z.string() });

export const chatListResponseSchema = z.object({ chats: z.array(chatSummarySchema) });

export const createChatBodySchema = z.discriminatedUnion('type', [
  z.object({
    type: z.literal('direct'),
    userId: uuidSchema,
  }),
  z.object({
    type: z.literal('group'),
    title: chatTitleSchema,
    // The owner is the remaining member.
    memberIds: z
      .array(uuidSchema)
      .max(GROUP_MAX_MEMBERS - 1)
      .default([]),
  }),
  z
    .object({
      type: z.literal('channel'),
      title: chatTitleSchema,
      description: chatDescriptionSchema.optional(),
      isPublic: z.boolean().default(false),
      username: usernameSchema.optional(),
    })
    .refine((channel) => !channel.isPublic || channel.username !== undefined, {
      error: 'public_channel_needs_username',
      path: ['username'],
    }),
]);

export type CreateChatBody = z.infer<typeof createChatBodySchema>;
export type CreateChatBodyInput = z.input<typeof createChatBodySchema>;

export const updateChatBodySchema = z
  .object({
    title: chatTitleSchema.optional(),
    description: chatDescriptionSchema.nullable().optional(),
    avatarUrl: urlSchema.max(1024).nullable().optional(),
    /** Null makes a channel private. */
    username: usernameSchema.nullable().optional(),
    isPublic: z.boolean().optional(),
    signMessages: z.boolean().optional(),
    reactionsEnabled: z.boolean().optional(),
  })
  .refine(hasAnyKey, { error: 'empty_update' });

export type UpdateChatBody = z.infer<typeof updateChatBodySchema>;

export const addMembersBodySchema = z.object({
  userIds: z.array(uuidSchema).min(1).max(GROUP_MAX_MEMBERS),
});

export const updateMemberBodySchema = z.object({ role: memberRoleSchema });

/** The user's own settings of a chat. */
export const updateMyChatSettingsBodySchema = z
  .object({
    pinned: z.boolean().optional(),
    archived: z.boolean().optional(),
    mutedUntil: timestampSchema.nullable().optional(),
    markedUnread: z.boolean().optional(),
  })
  .refine(hasAnyKey, { error: 'empty_update' });

export const receiptSchema = z.object({
  userId: uuidSchema,
  lastDeliveredId: uuidSchema.nullable(),
  lastReadId: uuidSchema.nullable(),
});

export type Receipt = z.infer<typeof receiptSchema>;

export const receiptsResponseSchema = z.object({ receipts: z.array(receiptSchema) });

export const userSearchQuerySchema = z.object({ q: trimmedText(1, 64) });

export const userSearchResponseSchema = z.object({ users: z.array(publicUserSchema) });

/** `userIds` is a comma-separated query value; empty pieces (as after a trailing ",") drop out. */
export const presenceQuerySchema = z.object({
  userIds: z
    .string()
    .transform((text) => text.split(',').filter((piece) => piece !== ''))
    .pipe(z.array(uuidSchema).min(1).max(PRESENCE_IDS_MAX)),
});

export const presenceSchema = z.object({
  userId: uuidSchema,
  online: z.boolean(),
  lastSeenAt: timestampSchema.nullable(),
});

export type Presence = z.infer<typeof presenceSchema>;

export const presenceResponseSchema = z.object({ presence: z.array(presenceSchema) });
