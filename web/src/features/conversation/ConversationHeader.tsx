// The strip above the list: who or what the chat is, typing and presence, calls, the info toggle.
import type { ChatDetails, ChatSummary } from '@kelo/shared';
import { ChevronLeft, Info, Lock, Megaphone } from 'lucide-react';
import { useIsCompact, useIsDesktop, useNow, usePresence } from '../../hooks';
import { cn } from '../../lib/format';
import { useUi } from '../../stores';
import { Avatar, IconButton, Skeleton } from '../../ui';
import { CallButtons } from '../calls/CallButtons';
import { DELETED_ACCOUNT } from '../chats/chatList';
import { subtitleOf } from './names';

export interface ConversationHeaderProps {
  chat: ChatSummary | ChatDetails | undefined;
  members: ChatDetails['members'] | undefined;
  typing: readonly string[];
}

export function ConversationHeader({ chat, members, typing }: ConversationHeaderProps) {
  const compact = useIsCompact();
  const desktop = useIsDesktop();
  const infoOpen = useUi((state) => state.infoOpen);
  const peer = chat?.peer ?? null;
  const presence = usePresence(peer?.id ?? null);
  const now = useNow();
  const toggleInfo = () => useUi.getState().toggleInfo();

  return (
    <header
      data-drag-region
      className="relative z-10 flex h-16 bg-glass shrink-0 items-center gap-2 border-b border-border px-2 sm:px-4"
    >
      {compact && (
        <IconButton label="Назад к чатам" onClick={() => useUi.getState().openChat(null)}>
          <ChevronLeft />
        </IconButton>
      )}
      {chat ? (
        <HeaderIdentity
          chat={chat}
          online={presence?.online ?? false}
          subtitle={subtitleOf({ chat, members, typing, presence, now })}
          onPress={toggleInfo}
        />
      ) : (
        <div className="flex flex-1 items-center gap-3" aria-hidden>
          <Skeleton circle className="size-9" />
          <Skeleton className="h-4 w-40" />
        </div>
      )}
      {chat && chat.type !== 'channel' && (
        <CallButtons chatId={chat.id} disabled={peer?.deleted ?? false} />
      )}
      <IconButton
        label={infoOpen ? 'Скрыть информацию' : 'Информация'}
        active={infoOpen && desktop}
        onClick={toggleInfo}
      >
        <Info />
      </IconButton>
    </header>
  );
}

function HeaderIdentity({
  chat,
  online,
  subtitle,
  onPress,
}: {
  chat: ChatSummary;
  online: boolean;
  subtitle: { text: string; lively: boolean };
  onPress: () => void;
}) {
  const title = chat.title || DELETED_ACCOUNT;
  return (
    <button
      type="button"
      onClick={onPress}
      className="focus-ring flex min-w-0 flex-1 items-center gap-3 rounded-[14px] px-1.5 py-1 text-left hover:bg-surface-2/60"
    >
      <Avatar
        id={chat.peer?.id ?? chat.id}
        name={title}
        src={chat.avatarUrl}
        size="sm"
        online={online}
        deleted={chat.peer?.deleted ?? false}
      />
      <span className="flex min-w-0 flex-col">
        <span className="flex items-center gap-1.5 [&_svg]:size-3.5 [&_svg]:shrink-0">
          <span className="truncate text-[15px] leading-5 font-semibold">{title}</span>
          {chat.isE2ee && (
            <Lock role="img" aria-label="Сквозное шифрование" className="text-success" />
          )}
          {chat.type === 'channel' && (
            <Megaphone role="img" aria-label="Канал" className="text-fg-muted" />
          )}
        </span>
        <span
          className={cn(
            'truncate text-[13px] leading-[18px]',
            subtitle.lively ? 'text-accent' : 'text-fg-muted',
          )}
        >
          {subtitle.text}
        </span>
      </span>
    </button>
  );
}
