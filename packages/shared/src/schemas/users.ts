import { z } from 'zod';
import {
  BIO_MAX_LENGTH,
  DISPLAY_NAME_MAX_LENGTH,
  USERNAME_MAX_LENGTH,
  USERNAME_MIN_LENGTH,
  USERNAME_PATTERN,
} from '../constants';
import { hasAnyKey, timestampSchema, trimmedText, urlSchema, uuidSchema } from './primitives';

export const usernameSchema = trimmedText(USERNAME_MIN_LENGTH, USERNAME_MAX_LENGTH)
  .regex(USERNAME_PATTERN, { error: 'username_format' })
  .refine((name) => !name.includes('__'), { error: 'username_format' });

export const displayNameSchema = trimmedText(1, DISPLAY_NAME_MAX_LENGTH);

/** Another user, as anyone sees them. */
export const publicUserSchema = z.object({
  id: uuidSchema,
  username: z.string().nullable(),
  displayName: z.string(),
  avatarUrl: z.string().nullable(),
  bio: z.string().nullable(),
  lastSeenAt: timestampSchema.nullable(),
  deleted: z.boolean(),
});

export type PublicUser = z.infer<typeof publicUserSchema>;

/** The signed-in user's own profile. */
export const meSchema = z.object({
  id: uuidSchema,
  phone: z.string(),
  username: z.string().nullable(),
  displayName: z.string(),
  avatarUrl: z.string().nullable(),
  bio: z.string().nullable(),
  email: z.string().nullable(),
  emailVerified: z.boolean(),
  linkedProviders: z.array(z.literal('google')),
  twoFactorEnabled: z.boolean(),
  hideLastSeen: z.boolean(),
  createdAt: timestampSchema,
});

export type Me = z.infer<typeof meSchema>;

export const updateProfileBodySchema = z
  .object({
    username: usernameSchema.optional(),
    displayName: displayNameSchema.optional(),
    bio: trimmedText(0, BIO_MAX_LENGTH).nullable().optional(),
    avatarUrl: urlSchema.max(1024).nullable().optional(),
    hideLastSeen: z.boolean().optional(),
  })
  .refine(hasAnyKey, { error: 'empty_update' });

export type UpdateProfileBody = z.infer<typeof updateProfileBodySchema>;

export const usernameAvailableQuerySchema = z.object({ username: usernameSchema });

export const usernameAvailableResponseSchema = z.object({ available: z.boolean() });

export const deleteAccountBodySchema = z.object({ confirm: z.literal('DELETE') });
