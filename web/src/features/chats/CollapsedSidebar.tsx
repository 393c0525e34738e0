// The 76 px rail of a collapsed column: every chat out of the archive, by avatar.
import type { ChatSummary } from '@kelo/shared';
import { PanelLeftOpen } from 'lucide-react';
import { useChats, useNow } from '../../hooks';
import { isMuted, isUnread } from '../../lib/cache';
import { cn } from '../../lib/format';
import { useSettings, useUi } from '../../stores';
import { CountBadge, IconButton, Tooltip } from '../../ui';
import { ChatContextMenu } from './ChatContextMenu';
import { ChatAvatar } from './ChatListItem';
import { ColumnActions } from './IncognitoButton';

export function CollapsedSidebar({ className }: { className?: string }) {
  const { data: chats } = useChats();
  const now = useNow();
  const activeChatId = useUi((state) => state.activeChatId);
  const listed = (chats ?? []).filter((chat) => chat.archivedAt === null);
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
      <ul
        aria-label="Список чатов"
        className="flex min-h-0 w-full flex-1 flex-col items-center gap-1.5 overflow-y-auto py-1"
      >
        {listed.map((chat) => (
          <li key={chat.id}>
            <RailEntry chat={chat} now={now} active={chat.id === activeChatId} />
          </li>
        ))}
      </ul>
      <footer className="flex shrink-0 flex-col items-center gap-1 py-3">
        <ColumnActions />
      </footer>
    </section>
  );
}

function RailEntry({ chat, now, active }: { chat: ChatSummary; now: number; active: boolean }) {
  const name = chat.title || 'Чат';
  return (
    <ChatContextMenu chat={chat} now={now}>
      <span className="block">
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
            <ChatAvatar chat={chat} name={name} />
            {isUnread(chat) && (
              <CountBadge
                count={Math.max(chat.unreadCount, 1)}
                muted={isMuted(chat, now)}
                className="absolute -top-0.5 -right-0.5"
              />
            )}
          </button>
        </Tooltip>
      </span>
    </ChatContextMenu>
  );
}
