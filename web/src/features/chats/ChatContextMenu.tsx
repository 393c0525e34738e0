// The per-chat menu of a row or a rail entry: pin, read mark, mute, archive.
import type { ChatSummary } from '@kelo/shared';
import {
  Archive,
  ArchiveRestore,
  Bell,
  BellOff,
  MailCheck,
  MailWarning,
  Pin,
  PinOff,
} from 'lucide-react';
import { ContextMenu } from 'radix-ui';
import type { ReactNode } from 'react';
import { isMuted, isUnread, MUTE_FOREVER } from '../../lib/cache';
import { updateMyChat } from '../../lib/chatActions';
import { services } from '../../lib/services';
import { menuContent, menuItem, menuSeparator } from '../../ui';

export function markChatRead(chat: ChatSummary): void {
  void updateMyChat(chat, { markedUnread: false });
  if (chat.unreadCount > 0) services().markRead(chat.id);
}

export function ChatContextMenu({
  chat,
  now,
  children,
}: {
  chat: ChatSummary;
  /** The time the mute state is judged at. */
  now: number;
  children: ReactNode;
}) {
  const pinned = chat.pinnedAt !== null;
  const muted = isMuted(chat, now);
  const archived = chat.archivedAt !== null;
  return (
    <ContextMenu.Root>
      <ContextMenu.Trigger asChild>{children}</ContextMenu.Trigger>
      <ContextMenu.Portal>
        <ContextMenu.Content className={menuContent} aria-label="Действия с чатом">
          <ContextMenu.Item
            className={menuItem}
            onSelect={() => void updateMyChat(chat, { pinned: !pinned })}
          >
            {pinned ? <PinOff aria-hidden /> : <Pin aria-hidden />}
            {pinned ? 'Открепить' : 'Закрепить'}
          </ContextMenu.Item>
          {isUnread(chat) ? (
            <ContextMenu.Item className={menuItem} onSelect={() => markChatRead(chat)}>
              <MailCheck aria-hidden />
              Пометить как прочитанный
            </ContextMenu.Item>
          ) : (
            <ContextMenu.Item
              className={menuItem}
              onSelect={() => void updateMyChat(chat, { markedUnread: true })}
            >
              <MailWarning aria-hidden />
              Пометить как непрочитанный
            </ContextMenu.Item>
          )}
          <ContextMenu.Item
            className={menuItem}
            onSelect={() => void updateMyChat(chat, { mutedUntil: muted ? null : MUTE_FOREVER })}
          >
            {muted ? <Bell aria-hidden /> : <BellOff aria-hidden />}
            {muted ? 'Включить уведомления' : 'Без звука'}
          </ContextMenu.Item>
          <ContextMenu.Separator className={menuSeparator} />
          <ContextMenu.Item
            className={menuItem}
            onSelect={() => void updateMyChat(chat, { archived: !archived })}
          >
            {archived ? <ArchiveRestore aria-hidden /> : <Archive aria-hidden />}
            {archived ? 'Вернуть из архива' : 'В архив'}
          </ContextMenu.Item>
        </ContextMenu.Content>
      </ContextMenu.Portal>
    </ContextMenu.Root>
  );
}
