// Valid sample records and small helpers for tests: the package's own, and the page's, which
// reach this file by its path (the package's entry leaves test code out).
import { expect } from 'vitest';
import type { z } from 'zod';
import type { Me, Message } from '../index';

export const ID = {
  user: '0191f3a2-7c1e-7a10-8b2c-3d4e5f607182',
  other: '0191f3a2-7c1e-7a10-9b2c-3d4e5f607183',
  chat: '0191f3a2-7c1e-7a10-ab2c-3d4e5f607184',
  message: '0191f3a2-7c1e-7a10-bb2c-3d4e5f607185',
  session: '6f1c2d3e-4b5a-4c6d-8e7f-8091a2b3c4d5',
} as const;

export const NOW = '2025-03-01T12:30:45.123Z';

export const me = {
  id: ID.user,
  phone: '+79123456789',
  username: 'john_doe',
  displayName: 'John',
  avatarUrl: null,
  bio: null,
  email: null,
  emailVerified: false,
  linkedProviders: [],
  twoFactorEnabled: false,
  hideLastSeen: false,
  createdAt: NOW,
} satisfies Me;

export const authResult = {
  tokens: {
    accessToken: 'access-token-text',
    accessExpiresAt: NOW,
    refreshToken: 'refresh-token-text',
    refreshExpiresAt: NOW,
  },
  user: me,
  isNewUser: false,
  needsOnboarding: false,
};

export const twoFactorChallenge = {
  twoFactorRequired: true,
  challengeId: 'c'.repeat(20),
  expiresInSec: 300,
};

export const message = {
  id: ID.message,
  chatId: ID.chat,
  senderId: ID.user,
  clientMsgId: ID.other,
  kind: 'text',
  body: 'hello',
  replyTo: null,
  forwardedFrom: null,
  attachments: [],
  reactions: [],
  envelopes: [],
  editedAt: null,
  deletedAt: null,
  createdAt: NOW,
} satisfies Message;

export const downloads = {
  'macos-arm64': 'https://example.com/kelo-arm64.dmg',
  'macos-x64': 'https://example.com/kelo-x64.dmg',
  windows: 'https://example.com/kelo.msi',
  android: 'https://example.com/kelo.apk',
};

export const appConfig = {
  latestVersion: '0.3.0',
  minVersion: null,
  releaseNotes: null,
  announcement: null,
  registrationOpen: true,
  downloads,
};

/** The issues of a value that must fail, as "path: message" texts. */
export function issuesOf(schema: z.ZodType, value: unknown): string[] {
  const result = schema.safeParse(value);
  expect(result.success, `expected ${JSON.stringify(value)} to fail`).toBe(false);
  return (result.error?.issues ?? []).map((issue) => `${issue.path.join('.')}: ${issue.message}`);
}

/** The validated value of a value that must pass. */
export function parsed<Schema extends z.ZodType>(schema: Schema, value: unknown): z.output<Schema> {
  const result = schema.safeParse(value);
  expect(result.error?.issues ?? [], `expected ${JSON.stringify(value)} to pass`).toEqual([]);
  return result.data as z.output<Schema>;
}
