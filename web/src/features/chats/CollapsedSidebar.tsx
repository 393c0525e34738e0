// The 76 px rail of a collapsed column: every chat out of the archive, by avatar. Like the chat
// list, it renders only the entries in or near its view, under one menu for all of them.
import type { ChatSummary } from '@kelo/shared';
import { PanelLeftOpen } from 'lucide-react';
import { memo, useMemo, useRef } from 'react';
import { useChats, useNow } from '../../hooks';
import { isMuted, isUnread } from '../../lib/cache';
import { cn } from '../../lib/format';
import { useRealtime } from '../../lib/realtime';
import { useSettings, useUi } from '../../stores';
import { CountBadge, IconButton, Tooltip } from '../../ui';
import { ChatContextMenu } from './ChatContextMenu';
import { ChatAvatarView, peerOnline } from './ChatListItem';
import { ColumnActions } from './IncognitoButton';
import { listHeight, rowPlace, rowsToRender, useRowWindow, type RowLayout } from './rowWindow';

/** An entry's button and the space between entries. */
const ENTRY_SIZE = 52;
const ENTRY_GAP = 6;
const LAYOUT: RowLayout = { pitch: ENTRY_SIZE + ENTRY_GAP, overscan: 8, step: 4 };

export function CollapsedSidebar({ className }: { className?: string }) {
  const { data: chats } = useChats();
  const now = useNow();
  const activeChatId = useUi((state) => state.activeChatId);
  const presence = useRealtime((state) => state.presence);
  const listed = useMemo(() => (chats ?? []).filter((chat) => chat.archivedAt === null), [chats]);
  const scroller = useRef<HTMLDivElement>(null);
  const list = useRef<HTMLUListElement>(null);
  const range = useRowWindow(scroller, list, listed.length, LAYOUT);
  return (
    <section aria-label="Чаты" className={cn('flex flex-col items-center', className)}>
      <header data-drag-region className="flex h-16 shrink-0 items-center justify-center">
        <IconButton
          label="Развернуть панель"
          onClick={() => useSettings.getState().set('sidebarCollapsed', false)}
        >
          <PanelLeftOpen />
        </IconButton>
      </header>
      <div ref={scroller} className="min-h-0 w-full flex-1 overflow-y-auto py-1 will-change-scroll">
        <ChatContextMenu chats={listed} now={now}>
          <ul
            ref={list}
            aria-label="Список чатов"
            className="relative"
            style={{ height: listHeight(listed.length, LAYOUT.pitch, ENTRY_SIZE) }}
          >
            {rowsToRender(range, [], listed.length).map((index) => {
              const chat = listed[index]!;
              return (
                <li
                  key={chat.id}
                  data-chat-id={chat.id}
                  className="absolute inset-x-0 top-0 flex justify-center"
                  style={rowPlace(index, LAYOUT.pitch, ENTRY_SIZE)}
                >
                  <RailEntry
                    chat={chat}
                    now={now}
                    active={chat.id === activeChatId}
                    online={peerOnline(presence, chat)}
                  />
                </li>
              );
            })}
          </ul>
        </ChatContextMenu>
      </div>
      <footer className="flex shrink-0 flex-col items-center gap-1 py-3">
        <ColumnActions />
      </footer>
    </section>
  );
}

const RailEntry = memo(function RailEntry({
  chat,
  now,
  active,
  online,
}: {
  chat: ChatSummary;
  now: number;
  active: boolean;
  online: boolean;
}) {
  const name = chat.title || 'Чат';
  return (
    <Tooltip content={name} side="right">
      <button
        type="button"
        aria-label={name}
        aria-current={active || undefined}
        onClick={() => useUi.getState().openChat(chat.id)}
        className={cn(
          'relative flex size-[52px] items-center justify-center rounded-[16px] transition-colors focus-ring',
          active ? 'bg-accent-soft' : 'hover:bg-surface-2',
        )}
      >
        <ChatAvatarView chat={chat} name={name} online={online} />
        {isUnread(chat) && (
          <CountBadge
            count={Math.max(chat.unreadCount, 1)}
            muted={isMuted(chat, now)}
            className="absolute -top-0.5 -right-0.5"
          />
        )}
      </button>
    </Tooltip>
  );
});
