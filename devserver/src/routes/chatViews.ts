import type { IncomingMessage } from 'node:http';

import type {
  ChatDetails,
  ChatPreview,
  ChatSummary,
  Message,
  Presence,
  PublicUser,
  Receipt,
} from '@kelo/shared';

import { isoTime } from '../clock.js';
import type { DevContext } from '../context.js';
import { HttpError, notFound } from '../http/errors.js';
import type { ChatRecord } from '../state/chats.js';
import { laterId } from '../state/memberStates.js';
import type { UserRecord } from '../state/users.js';

/** How the chats, their members and their messages look to one user. */
export function isOnline(dev: DevContext, userId: string): boolean {
  return dev.realtime.authenticated().some((c) => c.identity?.userId === userId);
}

export function toPublicUser(dev: DevContext, user: UserRecord): PublicUser {
  const lastSeen = dev.state.presence.lastSeenAt(user.id);
  return {
    id: user.id,
    username: user.username,
    displayName: user.displayName,
    avatarUrl: user.avatarUrl,
    bio: user.bio,
    lastSeenAt: user.hideLastSeen || lastSeen === null ? null : isoTime(lastSeen),
    deleted: false,
  };
}

export function presenceOf(dev: DevContext, userId: string): Presence {
  const user = dev.state.users.get(userId);
  const lastSeen = dev.state.presence.lastSeenAt(userId);
  return {
    userId,
    online: isOnline(dev, userId),
    lastSeenAt: !user || user.hideLastSeen || lastSeen === null ? null : isoTime(lastSeen),
  };
}

/** A chat's messages in id order, oldest first (ids order by time). */
export function messagesInOrder(dev: DevContext, chatId: string): Message[] {
  return [...dev.state.chats.messages(chatId)].sort((a, b) =>
    a.id < b.id ? -1 : a.id > b.id ? 1 : 0,
  );
}

/** The chat, when the user is a member; 404 for an unknown chat, 403 for an outsider. */
export function memberChat(dev: DevContext, userId: string, chatId: string): ChatRecord {
  const chat = dev.state.chats.get(chatId);
  if (!chat) throw notFound('no chat with this id');
  if (!chat.memberIds.includes(userId)) {
    throw new HttpError(403, 'forbidden', 'you are not a member of this chat');
  }
  return chat;
}

/** The user's read mark: what they marked, or their own newest message when that is later. */
export function effectiveReadId(dev: DevContext, chat: ChatRecord, userId: string): string | null {
  const own = messagesInOrder(dev, chat.id)
    .filter((m) => m.senderId === userId)
    .at(-1);
  return laterId(dev.state.memberStates.get(chat.id, userId).lastReadId, own?.id ?? null);
}

export function receiptOf(dev: DevContext, chat: ChatRecord, userId: string): Receipt {
  const state = dev.state.memberStates.get(chat.id, userId);
  const lastReadId = effectiveReadId(dev, chat, userId);
  return {
    userId,
    lastDeliveredId: laterId(state.lastDeliveredId, lastReadId),
    lastReadId,
  };
}

/** Tells every member's sockets where one member's marks stand now. */
export function pushReceipt(dev: DevContext, chat: ChatRecord, userId: string): Receipt {
  const receipt = receiptOf(dev, chat, userId);
  for (const memberId of chat.memberIds) {
    dev.realtime.sendToUser(memberId, { type: 'receipt', chatId: chat.id, ...receipt });
  }
  return receipt;
}

/** The first member owns the chat; admins are named by the owner. */
export function roleOf(chat: ChatRecord, userId: string): ChatSummary['role'] {
  if (chat.memberIds[0] === userId) return 'owner';
  return chat.adminIds.includes(userId) ? 'admin' : 'member';
}

export function toSummary(dev: DevContext, chat: ChatRecord, userId: string): ChatSummary {
  const state = dev.state.memberStates.get(chat.id, userId);
  const messages = messagesInOrder(dev, chat.id);
  const last = messages.at(-1) ?? null;
  const lastReadId = effectiveReadId(dev, chat, userId);
  const unreadCount = messages.filter(
    (m) =>
      m.senderId !== userId && m.kind !== 'system' && (lastReadId === null || m.id > lastReadId),
  ).length;
  const peerId = chat.type === 'direct' ? chat.memberIds.find((id) => id !== userId) : undefined;
  const peer = peerId === undefined ? undefined : dev.state.users.get(peerId);
  return {
    id: chat.id,
    type: chat.type,
    title: peer ? peer.displayName : chat.title,
    avatarUrl: peer ? peer.avatarUrl : chat.avatarUrl,
    isE2ee: chat.isE2ee,
    peer: peer ? toPublicUser(dev, peer) : null,
    memberCount: chat.memberIds.length,
    role: roleOf(chat, userId),
    pinnedAt: state.pinnedAt === null ? null : isoTime(state.pinnedAt),
    archivedAt: state.archivedAt === null ? null : isoTime(state.archivedAt),
    mutedUntil: state.mutedUntil,
    markedUnread: state.markedUnread,
    username: chat.username,
    isPublic: chat.isPublic,
    lastMessage: last,
    lastMessageAt: last?.createdAt ?? null,
    unreadCount,
    lastReadId,
    createdAt: isoTime(chat.createdAt),
  };
}

/** The address this server was reached at, which the links it hands out carry. */
export function requestOrigin(req: IncomingMessage): string {
  return `http://${req.headers.host ?? '127.0.0.1'}`;
}

/**
 * The details as `userId` sees them: a channel lists only its managers to subscribers, and only
 * managers get the invitation link (made on `origin`, the address the server was reached at).
 */
export function toDetails(
  dev: DevContext,
  chat: ChatRecord,
  userId: string,
  origin: string,
): ChatDetails {
  const manages = roleOf(chat, userId) !== 'member';
  const members = chat.memberIds.flatMap((memberId) => {
    const user = dev.state.users.get(memberId);
    if (!user) return [];
    const role = roleOf(chat, memberId);
    if (chat.type === 'channel' && !manages && role === 'member') return [];
    const joinedAt = isoTime(chat.joinedAt[memberId] ?? chat.createdAt);
    return [{ user: toPublicUser(dev, user), role, joinedAt }];
  });
  return {
    ...toSummary(dev, chat, userId),
    description: chat.description,
    members,
    inviteLink: manages && chat.type !== 'direct' ? `${origin}/join/${chat.inviteToken}` : null,
    signMessages: chat.signMessages,
    reactionsEnabled: chat.reactionsEnabled,
  };
}

const PREVIEW_POSTS_MAX = 20;

/** A chat as someone outside it sees it; a public channel shows its latest posts. */
export function toPreview(dev: DevContext, chat: ChatRecord, userId: string): ChatPreview {
  const posts =
    chat.type === 'channel' && chat.isPublic
      ? messagesInOrder(dev, chat.id)
          .filter((m) => m.deletedAt === null && m.kind !== 'system')
          .slice(-PREVIEW_POSTS_MAX)
      : [];
  return {
    id: chat.id,
    type: chat.type,
    title: chat.title,
    description: chat.description,
    avatarUrl: chat.avatarUrl,
    username: chat.username,
    isPublic: chat.isPublic,
    memberCount: chat.memberIds.length,
    isMember: chat.memberIds.includes(userId),
    posts,
  };
}

/** Chats the user is in: pinned first (the latest pin first), then the latest activity first. */
export function chatsOf(dev: DevContext, userId: string): ChatSummary[] {
  return dev.state.chats
    .all()
    .filter((chat) => chat.memberIds.includes(userId))
    .map((chat) => toSummary(dev, chat, userId))
    .sort(
      (a, b) =>
        (b.pinnedAt ?? '').localeCompare(a.pinnedAt ?? '') ||
        (b.lastMessageAt ?? b.createdAt).localeCompare(a.lastMessageAt ?? a.createdAt),
    );
}
