// The per-chat menu of the chat list and the rail: pin, read mark, mute, archive. One menu serves a
// whole list: the row under the pointer (or the focused row, for the menu key) when it opens says
// which chat it acts on, so a row costs nothing of the menu until then.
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
import { useState, type PointerEvent, type ReactElement, type SyntheticEvent } from 'react';
import { isMuted, isUnread, MUTE_FOREVER } from '../../lib/cache';
import { updateMyChat } from '../../lib/chatActions';
import { services } from '../../lib/services';
import { menuContent, menuItem, menuSeparator } from '../../ui';

export function markChatRead(chat: ChatSummary): void {
  void updateMyChat(chat, { markedUnread: false });
  if (chat.unreadCount > 0) services().markRead(chat.id);
}

/** The chat id of the row an event happened in (rows carry `data-chat-id`), if any. */
function rowChatId(event: SyntheticEvent): string | null {
  const target = event.target instanceof Element ? event.target : null;
  return target?.closest<HTMLElement>('[data-chat-id]')?.dataset.chatId ?? null;
}

export function ChatContextMenu({
  chats,
  now,
  children,
}: {
  /** The chats of the rows inside `children`. */
  chats: readonly ChatSummary[];
  /** The time the mute state is judged at. */
  now: number;
  /** The list: one element that takes a ref, holding the rows. */
  children: ReactElement;
}) {
  const [chatId, setChatId] = useState<string | null>(null);
  const [open, setOpen] = useState(false);
  // Looked up at each render, so an open menu follows the chat's changes.
  const chat = chatId === null ? undefined : chats.find((listed) => listed.id === chatId);

  const onContextMenu = (event: SyntheticEvent) => {
    const id = rowChatId(event);
    // Between rows there is no chat to act on: neither this menu nor the web view's opens.
    if (id === null) event.preventDefault();
    setChatId(id);
  };
  // A long press opens the menu later, from the row the press began on.
  const onPointerDown = (event: PointerEvent) => {
    if (event.pointerType !== 'mouse') setChatId(rowChatId(event));
  };

  return (
    <ContextMenu.Root open={open && chat !== undefined} onOpenChange={setOpen}>
      <ContextMenu.Trigger asChild onContextMenu={onContextMenu} onPointerDown={onPointerDown}>
        {children}
      </ContextMenu.Trigger>
      <ContextMenu.Portal>{chat && <ChatMenuItems chat={chat} now={now} />}</ContextMenu.Portal>
    </ContextMenu.Root>
  );
}

function ChatMenuItems({ chat, now }: { chat: ChatSummary; now: number }) {
  const pinned = chat.pinnedAt !== null;
  const muted = isMuted(chat, now);
  const archived = chat.archivedAt !== null;
  return (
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
  );
}
