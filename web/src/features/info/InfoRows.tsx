// The card of the info panel: who or what the chat is, its links, its settings and the user's
// own switches. Each row shows only when it has a value.
import type { ChatDetails, ChatSummary } from '@kelo/shared';
import {
  Archive,
  ArchiveRestore,
  AtSign,
  Bell,
  Copy,
  FileText,
  Link2,
  Pin,
  PinOff,
  RefreshCw,
  Settings,
  UserRound,
} from 'lucide-react';
import { useState, type ReactNode } from 'react';
import { useNow } from '../../hooks';
import { isMuted, MUTE_FOREVER } from '../../lib/cache';
import { saveMyChat, type MyChatSettings } from '../../lib/chatActions';
import { API_URL } from '../../lib/serverAddress';
import { IconButton, Switch } from '../../ui';
import { copyLink, resetInviteLink } from './infoActions';
import { canManage, publicLink, withoutScheme } from './infoRules';

export interface InfoRowsProps {
  chat: ChatSummary;
  details: ChatDetails | undefined;
  onOpenSettings: () => void;
}

export function InfoRows({ chat, details, onOpenSettings }: InfoRowsProps) {
  const peer = chat.peer;
  const now = useNow();
  // Each row is busy until its own call ends, however the others' calls overlap it.
  const [busy, setBusy] = useState<ReadonlySet<keyof MyChatSettings>>(() => new Set());
  const save = async (key: keyof MyChatSettings, body: MyChatSettings) => {
    setBusy((running) => new Set(running).add(key));
    await saveMyChat(chat.id, body);
    setBusy((running) => {
      const left = new Set(running);
      left.delete(key);
      return left;
    });
  };
  const muted = isMuted(chat, now);
  const link =
    chat.type === 'channel' && chat.isPublic && chat.username
      ? publicLink(API_URL, chat.username)
      : null;
  const invite = details?.inviteLink ?? null;
  const settingsLabel = chat.type === 'channel' ? 'Настройки канала' : 'Настройки группы';

  return (
    <div className="flex flex-col overflow-hidden rounded-2xl border border-border bg-surface">
      {peer?.username && (
        <ValueRow icon={<AtSign />} label="Имя пользователя" value={`@${peer.username}`} />
      )}
      {peer?.bio && <ValueRow icon={<UserRound />} label="О себе" value={peer.bio} />}
      {details?.description && (
        <ValueRow icon={<FileText />} label="Описание" value={details.description} />
      )}
      {link && (
        <ValueRow
          icon={<Link2 />}
          label="Публичная ссылка"
          value={withoutScheme(link)}
          actions={<CopyButton label="Публичная ссылка" link={link} />}
        />
      )}
      {invite && (
        <ValueRow
          icon={<Link2 />}
          label="Ссылка-приглашение"
          value={withoutScheme(invite)}
          actions={
            <>
              <CopyButton label="Ссылка-приглашение" link={invite} />
              <IconButton
                label="Сбросить ссылку"
                size="sm"
                onClick={() => void resetInviteLink(chat.id)}
              >
                <RefreshCw />
              </IconButton>
            </>
          }
        />
      )}
      {details && details.type !== 'direct' && canManage(details.role) && (
        <ActionRow icon={<Settings />} label={settingsLabel} onClick={onOpenSettings} />
      )}
      <div className="flex items-center gap-3 border-b border-border px-4 py-3">
        <RowIcon>
          <Bell />
        </RowIcon>
        <span className="flex-1 text-[15px] leading-5">Уведомления</span>
        <Switch
          label="Уведомления"
          checked={!muted}
          disabled={busy.has('mutedUntil')}
          onCheckedChange={(on) =>
            void save('mutedUntil', { mutedUntil: on ? null : MUTE_FOREVER })
          }
        />
      </div>
      <ActionRow
        icon={chat.pinnedAt ? <PinOff /> : <Pin />}
        label={chat.pinnedAt ? 'Открепить чат' : 'Закрепить чат'}
        busy={busy.has('pinned')}
        onClick={() => void save('pinned', { pinned: chat.pinnedAt === null })}
      />
      <ActionRow
        icon={chat.archivedAt ? <ArchiveRestore /> : <Archive />}
        label={chat.archivedAt ? 'Вернуть из архива' : 'В архив'}
        busy={busy.has('archived')}
        onClick={() => void save('archived', { archived: chat.archivedAt === null })}
      />
    </div>
  );
}

function RowIcon({ children }: { children: ReactNode }) {
  return (
    <span className="flex size-8 shrink-0 items-center justify-center text-fg-muted [&_svg]:size-[18px]">
      {children}
    </span>
  );
}

function ValueRow({
  icon,
  label,
  value,
  actions,
}: {
  icon: ReactNode;
  label: string;
  value: string;
  actions?: ReactNode;
}) {
  return (
    <div
      role="group"
      aria-label={label}
      className="flex items-start gap-3 border-b border-border px-4 py-3"
    >
      <RowIcon>{icon}</RowIcon>
      <div className="min-w-0 flex-1">
        <p data-selectable className="text-[15px] leading-5 break-words whitespace-pre-wrap">
          {value}
        </p>
        <p className="mt-0.5 text-[12px] leading-4 text-fg-muted">{label}</p>
      </div>
      {actions && <div className="flex shrink-0 items-center gap-0.5">{actions}</div>}
    </div>
  );
}

function ActionRow({
  icon,
  label,
  busy = false,
  onClick,
}: {
  icon: ReactNode;
  label: string;
  busy?: boolean;
  onClick: () => void;
}) {
  return (
    <button
      type="button"
      disabled={busy}
      aria-busy={busy || undefined}
      onClick={onClick}
      className="focus-ring flex items-center gap-3 border-b border-border px-4 py-3 text-left text-[15px] leading-5 last:border-b-0 hover:bg-surface-2 disabled:opacity-60"
    >
      <RowIcon>{icon}</RowIcon>
      <span className="flex-1">{label}</span>
    </button>
  );
}

function CopyButton({ label, link }: { label: string; link: string }) {
  return (
    <IconButton label="Скопировать" size="sm" onClick={() => void copyLink(label, link)}>
      <Copy />
    </IconButton>
  );
}
