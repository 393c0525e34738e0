// The chat info panel: a person's profile, or a group's or channel's description, links and
// members, with the user's own switches of the chat. The shell places it as a column, a sheet or
// a full-size layer.
import type { ChatDetails, ChatSummary } from '@kelo/shared';
import { X } from 'lucide-react';
import { useEffect, useState } from 'react';
import { useChatDetails, useChatSummary, useMe, usePresence } from '../../hooks';
import { cn, formatLastSeen } from '../../lib/format';
import { Avatar, IconButton, Skeleton } from '../../ui';
import { DELETED_ACCOUNT } from '../chats/chatList';
import { ChatSettingsDialog } from './ChatSettingsDialog';
import { InfoRows } from './InfoRows';
import { canManage, memberCountLine, panelTitle } from './infoRules';
import { MediaHistory } from './MediaHistory';
import { MemberSection } from './MemberSection';
import { SafetyNumber } from './SafetyNumber';

export interface InfoPanelProps {
  chatId: string;
  onClose: () => void;
}

export function InfoPanel({ chatId, onClose }: InfoPanelProps) {
  const summary = useChatSummary(chatId);
  const details = useChatDetails(chatId);
  const me = useMe();
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [pickerOpen, setPickerOpen] = useState(false);
  // The details add to the summary; a failed load leaves the summary alone.
  const full: ChatDetails | undefined = details.data;
  const chat: ChatSummary | undefined = full ?? summary;
  const loading = chat === undefined || (details.isPending && details.fetchStatus === 'fetching');
  useEscapeAlsoCloses(settingsOpen || pickerOpen, onClose);

  return (
    <section aria-label="Информация" className="flex h-full flex-col bg-surface">
      <header
        data-drag-region
        className="flex h-16 shrink-0 items-center justify-between gap-2 border-b border-border pr-2 pl-5"
      >
        <h2 className="text-[17px] leading-6 font-semibold tracking-[-0.01em]">
          {panelTitle(chat?.type)}
        </h2>
        <IconButton label="Закрыть" onClick={onClose}>
          <X />
        </IconButton>
      </header>
      <div className="min-h-0 flex-1 overflow-y-auto">
        {loading || chat === undefined ? (
          <Placeholder />
        ) : (
          <div className="flex flex-col gap-5 px-4 pt-6 pb-8">
            <Identity chat={chat} />
            <InfoRows chat={chat} details={full} onOpenSettings={() => setSettingsOpen(true)} />
            {chat.isE2ee && chat.peer && me && (
              <SafetyNumber chatId={chat.id} myId={me.id} peerId={chat.peer.id} />
            )}
            <MediaHistory chatId={chat.id} />
            {full && full.type !== 'direct' && me && (
              <MemberSection
                details={full}
                myId={me.id}
                pickerOpen={pickerOpen}
                onPickerOpenChange={setPickerOpen}
              />
            )}
          </div>
        )}
      </div>
      {full && canManage(full.role) && full.type !== 'direct' && (
        <ChatSettingsDialog details={full} open={settingsOpen} onOpenChange={setSettingsOpen} />
      )}
    </section>
  );
}

/**
 * Escape in one of the panel's dialogs closes the panel too, as it would with no dialog open.
 * The dialog takes the key first (it stops it), so the window hears it before the dialog does.
 */
function useEscapeAlsoCloses(dialogOpen: boolean, onClose: () => void): void {
  useEffect(() => {
    if (!dialogOpen) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape' && !event.isComposing) onClose();
    };
    window.addEventListener('keydown', onKey, { capture: true });
    return () => window.removeEventListener('keydown', onKey, { capture: true });
  }, [dialogOpen, onClose]);
}

function Placeholder() {
  return (
    <div aria-hidden className="flex flex-col items-center gap-3 px-4 pt-8">
      <Skeleton circle className="size-24" />
      <Skeleton className="h-5 w-40" />
      <Skeleton className="h-4 w-28" />
    </div>
  );
}

function Identity({ chat }: { chat: ChatSummary }) {
  const peer = chat.peer;
  const presence = usePresence(peer?.id ?? null);
  const title = chat.title || DELETED_ACCOUNT;
  const online = presence?.online ?? false;
  const line =
    chat.type === 'direct'
      ? online
        ? 'в сети'
        : formatLastSeen(presence?.lastSeenAt ?? peer?.lastSeenAt ?? null)
      : memberCountLine(chat.type, chat.memberCount);
  return (
    <div className="flex flex-col items-center text-center">
      <Avatar
        id={peer?.id ?? chat.id}
        name={title}
        src={chat.avatarUrl}
        size="xl"
        online={online}
        deleted={peer?.deleted ?? false}
      />
      <h3
        data-selectable
        className="mt-3 max-w-full text-[19px] leading-6 font-semibold tracking-[-0.01em] break-words"
      >
        {title}
      </h3>
      <p
        className={cn('mt-1 text-[13px] leading-[18px]', online ? 'text-accent' : 'text-fg-muted')}
      >
        {line}
      </p>
    </div>
  );
}
