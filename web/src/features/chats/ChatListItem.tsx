// One row of the chat list.
import type { ChatSummary } from '@kelo/shared';
import { BellOff, Lock, Megaphone, Pin, Users } from 'lucide-react';
import { forwardRef, type ComponentProps } from 'react';
import { isMuted, isUnread } from '../../lib/cache';
import { cn, formatChatTime } from '../../lib/format';
import { useRealtime, type RealtimeState } from '../../lib/realtime';
import { Avatar, CountBadge } from '../../ui';
import { DELETED_ACCOUNT, previewText } from './chatList';

export interface ChatListItemProps extends Omit<ComponentProps<'button'>, 'onClick'> {
  chat: ChatSummary;
  meId: string | null;
  active: boolean;
  now: number;
  /** Another user is typing in the chat. */
  typing: boolean;
  /** The peer of a direct chat is online. */
  online: boolean;
  onOpen: (chatId: string) => void;
}

/** Whether the peer of a direct chat is online, by the realtime store's presence. */
export function peerOnline(presence: RealtimeState['presence'], chat: ChatSummary): boolean {
  const peerId = chat.peer?.id;
  return peerId ? (presence[peerId]?.online ?? false) : false;
}

/** Whether a user other than `meId` is typing in the chat, by the realtime store's entries. */
export function typingIn(
  typing: RealtimeState['typing'],
  chatId: string,
  meId: string | null,
): boolean {
  return Object.keys(typing[chatId] ?? {}).some((userId) => userId !== meId);
}

/** The chat's avatar: coloured by the peer of a direct chat, with the peer's online dot. */
export function ChatAvatarView({
  chat,
  name,
  online,
}: {
  chat: ChatSummary;
  name: string;
  online: boolean;
}) {
  return (
    <Avatar
      id={chat.peer?.id ?? chat.id}
      name={name}
      src={chat.avatarUrl}
      size="md"
      online={online}
      deleted={chat.peer?.deleted ?? false}
    />
  );
}

/** The chat's avatar with the peer's online state read from the realtime store. */
export function ChatAvatar({ chat, name }: { chat: ChatSummary; name: string }) {
  const online = useRealtime((state) => peerOnline(state.presence, chat));
  return <ChatAvatarView chat={chat} name={name} online={online} />;
}

export const ChatListItem = forwardRef<HTMLButtonElement, ChatListItemProps>(function ChatListItem(
  { chat, meId, active, now, typing, online, onOpen, className, ...rest },
  ref,
) {
  const muted = isMuted(chat, now);
  const unread = isUnread(chat);
  const title = chat.title || DELETED_ACCOUNT;
  const markedOnly = chat.markedUnread && chat.unreadCount === 0;
  return (
    <button
      ref={ref}
      type="button"
      data-chat-row
      aria-current={active || undefined}
      onClick={() => onOpen(chat.id)}
      className={cn(
        'flex w-full items-center gap-3 rounded-[14px] px-2.5 py-2 text-left transition-colors focus-ring',
        active ? 'bg-accent-soft' : 'hover:bg-surface-2',
        className,
      )}
      {...rest}
    >
      <ChatAvatarView chat={chat} name={title} online={online} />
      <span className="flex min-w-0 flex-1 flex-col gap-0.5">
        <span className="flex items-center gap-1.5 [&_svg]:size-3.5 [&_svg]:shrink-0 [&_svg]:text-fg-muted">
          {chat.type === 'group' && <Users aria-label="Группа" />}
          {chat.type === 'channel' && <Megaphone aria-label="Канал" />}
          {chat.isE2ee && <Lock aria-label="Сквозное шифрование" className="!text-success" />}
          <span className="min-w-0 truncate text-[15px] font-semibold">{title}</span>
          {muted && <BellOff aria-label="Без звука" />}
          <span
            className={cn(
              'ml-auto shrink-0 pl-1 text-xs tabular-nums',
              unread ? 'font-semibold text-accent' : 'text-fg-subtle',
            )}
          >
            {chat.lastMessageAt ? formatChatTime(chat.lastMessageAt, now) : ''}
          </span>
        </span>
        <span className="flex items-center gap-1.5">
          <span
            className={cn(
              'min-w-0 flex-1 truncate text-sm',
              typing ? 'text-accent' : 'text-fg-muted',
            )}
          >
            {typing ? 'печатает…' : previewText(chat.lastMessage, meId)}
          </span>
          {chat.pinnedAt !== null && chat.unreadCount === 0 && (
            <Pin aria-label="Закреплён" className="size-3.5 shrink-0 rotate-45 text-fg-subtle" />
          )}
          {markedOnly ? (
            <span
              role="img"
              aria-label="помечен как непрочитанный"
              className={cn('size-2.5 shrink-0 rounded-full', muted ? 'bg-fg-subtle' : 'bg-accent')}
            />
          ) : (
            <CountBadge count={chat.unreadCount} muted={muted} />
          )}
        </span>
      </span>
    </button>
  );
});
