// Who a user id is in this chat, and the header's line under the title.
import type { ChatDetails, ChatSummary, Presence, PublicUser } from '@kelo/shared';
import { formatLastSeen, plural } from '../../lib/format';
import type { NameLookup } from '../../lib/systemMessage';
import { DELETED_ACCOUNT } from '../chats/chatList';

export const SOMEONE = 'Участник';

export interface NameSources {
  meId: string | null;
  meName: string;
  /** A direct chat's peer. */
  peer: PublicUser | null;
  members: ChatDetails['members'] | undefined;
}

export function nameLookup({ meId, meName, peer, members }: NameSources): NameLookup {
  return (userId) => {
    if (userId === null) return DELETED_ACCOUNT;
    if (userId === meId) return meName;
    if (peer && userId === peer.id) return peer.displayName || DELETED_ACCOUNT;
    const member = members?.find((entry) => entry.user.id === userId);
    if (member) return member.user.displayName || DELETED_ACCOUNT;
    return SOMEONE;
  };
}

/** The composer banner's name for the sender of the message answered. */
export function replyTargetName(
  senderId: string | null,
  { meId, peer, members }: Omit<NameSources, 'meName'>,
): string {
  if (senderId !== null && senderId === meId) return 'Вы';
  const member = members?.find((entry) => entry.user.id === senderId)?.user.displayName;
  if (member) return member;
  if (peer?.displayName) return peer.displayName;
  return 'Сообщение';
}

export interface Subtitle {
  text: string;
  /** In the accent colour: someone types, or the peer is online. */
  lively: boolean;
}

export interface SubtitleSources {
  chat: Pick<ChatSummary, 'type' | 'memberCount' | 'isPublic' | 'peer'>;
  members: ChatDetails['members'] | undefined;
  /** Other users typing in the chat. */
  typing: readonly string[];
  presence: Presence | undefined;
  now?: number;
}

export function subtitleOf({ chat, members, typing, presence, now }: SubtitleSources): Subtitle {
  if (typing.length > 0) {
    if (chat.type !== 'group') return { text: 'печатает…', lively: true };
    const names = typing.map(
      (id) => members?.find((entry) => entry.user.id === id)?.user.displayName || 'Кто-то',
    );
    const verb = typing.length === 1 ? 'ет' : 'ют';
    return { text: `${names.join(', ')} печата${verb}…`, lively: true };
  }
  if (chat.type === 'group') {
    const count = chat.memberCount;
    return {
      text: `${count} ${plural(count, 'участник', 'участника', 'участников')}`,
      lively: false,
    };
  }
  if (chat.type === 'channel') {
    const count = chat.memberCount;
    const kind = chat.isPublic ? 'публичный канал' : 'приватный канал';
    return {
      text: `${kind} · ${count} ${plural(count, 'подписчик', 'подписчика', 'подписчиков')}`,
      lively: false,
    };
  }
  if (chat.peer?.deleted) return { text: 'аккаунт удалён', lively: false };
  if (presence?.online) return { text: 'в сети', lively: true };
  const lastSeen = presence?.lastSeenAt ?? chat.peer?.lastSeenAt ?? null;
  return { text: formatLastSeen(lastSeen, now), lively: false };
}
