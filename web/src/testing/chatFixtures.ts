// Valid chat and message records for tests, built from a few fields that matter.
import type { Attachment, ChatSummary, Message, PublicUser } from '@kelo/shared';
import { ME, MESSAGE } from './fixtures';

export const ME_ID = ME.id;
export const PEER_ID = '0191f3a2-7c1e-7a10-8b2c-3d4e5f60a001';

/** A UUID whose text order follows `n` (like the server's time-ordered ids). */
export function msgId(n: number): string {
  return `0191f3a2-7c1e-7a10-8b2c-${String(n).padStart(12, '0')}`;
}

export function chatId(n: number): string {
  return `0191f3a2-7c1e-7a10-8c00-${String(n).padStart(12, '0')}`;
}

export function message(n: number, fields: Partial<Message> = {}): Message {
  return {
    ...MESSAGE,
    id: msgId(n),
    chatId: chatId(1),
    senderId: PEER_ID,
    clientMsgId: `0191f3a2-7c1e-7a10-9d00-${String(n).padStart(12, '0')}`,
    body: `message ${n}`,
    createdAt: new Date(Date.UTC(2026, 0, 1, 0, 0, n)).toISOString(),
    ...fields,
  };
}

/** A stored plain file of 1 KiB unless `fields` say otherwise. */
export function attachment(n: number, fields: Partial<Attachment> = {}): Attachment {
  return {
    id: `0191f3a2-7c1e-7a10-8e00-${String(n).padStart(12, '0')}`,
    fileName: `file-${n}.bin`,
    mime: 'application/octet-stream',
    size: 1024,
    width: null,
    height: null,
    encrypted: false,
    kind: 'file',
    durationMs: null,
    waveform: null,
    ...fields,
  };
}

export function chat(n: number, fields: Partial<ChatSummary> = {}): ChatSummary {
  return {
    id: chatId(n),
    type: 'group',
    title: `chat ${n}`,
    avatarUrl: null,
    isE2ee: false,
    peer: null,
    memberCount: 2,
    role: 'member',
    pinnedAt: null,
    archivedAt: null,
    mutedUntil: null,
    markedUnread: false,
    username: null,
    isPublic: false,
    lastMessage: null,
    lastMessageAt: null,
    unreadCount: 0,
    lastReadId: null,
    createdAt: '2025-12-01T00:00:00.000Z',
    ...fields,
  };
}

export function publicUser(
  id: string,
  displayName: string,
  fields: Partial<PublicUser> = {},
): PublicUser {
  return {
    id,
    username: null,
    displayName,
    avatarUrl: null,
    bio: null,
    lastSeenAt: null,
    deleted: false,
    ...fields,
  };
}
