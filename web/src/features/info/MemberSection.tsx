// The members of a group or channel as the server lists them, their menus, adding people and
// leaving.
import type { ChatDetails, ChatMember } from '@kelo/shared';
import { Crown, LogOut, Shield, UserPlus } from 'lucide-react';
import { DropdownMenu } from 'radix-ui';
import { useRealtime } from '../../lib/realtime';
import { cn } from '../../lib/format';
import { Avatar, Button, menuContent, menuItem, returnFocusUnlessTaken } from '../../ui';
import { DELETED_ACCOUNT } from '../chats/chatList';
import { MemberPicker } from '../chats/MemberPicker';
import { actOnMember, addMembers, leaveChat } from './infoActions';
import {
  canManage,
  MEMBER_ACTION_LABEL,
  memberActions,
  memberHeading,
  ROLE_LABEL,
} from './infoRules';

export interface MemberSectionProps {
  details: ChatDetails;
  myId: string;
  pickerOpen: boolean;
  onPickerOpenChange: (open: boolean) => void;
}

export function MemberSection({
  details,
  myId,
  pickerOpen,
  onPickerOpenChange,
}: MemberSectionProps) {
  const manages = canManage(details.role);
  const heading = memberHeading(details.type, manages);
  const channel = details.type === 'channel';
  return (
    <section aria-label={heading} className="flex flex-col">
      <div className="flex items-center justify-between px-1 pb-2">
        <h3 className="text-[13px] leading-[18px] font-semibold tracking-[0.02em] text-fg-muted uppercase">
          {heading}
        </h3>
        {manages && (
          <Button
            size="sm"
            variant="ghost"
            icon={<UserPlus />}
            onClick={() => onPickerOpenChange(true)}
          >
            Добавить
          </Button>
        )}
      </div>
      <ul className="flex flex-col">
        {details.members.map((member) => (
          <li key={member.user.id}>
            <MemberRow details={details} member={member} myId={myId} />
          </li>
        ))}
      </ul>
      <Button
        variant="ghost"
        icon={<LogOut />}
        className="mt-3 justify-start text-danger hover:bg-danger-soft"
        onClick={() => void leaveChat(details, myId)}
      >
        {channel ? 'Покинуть канал' : 'Покинуть группу'}
      </Button>
      {manages && (
        <MemberPicker
          open={pickerOpen}
          onOpenChange={onPickerOpenChange}
          exclude={details.members.map((member) => member.user.id)}
          onConfirm={(userIds) => addMembers(details.id, userIds)}
        />
      )}
    </section>
  );
}

function MemberRow({
  details,
  member,
  myId,
}: {
  details: ChatDetails;
  member: ChatMember;
  myId: string;
}) {
  const { user, role } = member;
  const self = user.id === myId;
  const online = useRealtime((state) => state.presence[user.id]?.online ?? false);
  const actions = memberActions(details.role, role, self);
  const name = self ? 'Вы' : user.displayName || DELETED_ACCOUNT;
  const badge = ROLE_LABEL[role];
  const look = (
    <>
      <Avatar
        id={user.id}
        name={user.displayName || '?'}
        src={user.avatarUrl}
        size="sm"
        online={online}
        deleted={user.deleted}
      />
      <span className="flex min-w-0 flex-1 flex-col">
        <span className="truncate text-[15px] leading-5 font-medium">{name}</span>
        {user.username && (
          <span className="truncate text-[13px] leading-[18px] text-fg-muted">
            @{user.username}
          </span>
        )}
      </span>
      {badge && (
        <span
          className={cn(
            'flex shrink-0 items-center gap-1 rounded-full px-2 py-0.5 text-[12px] leading-4 font-medium [&_svg]:size-3.5',
            role === 'owner' ? 'bg-accent-soft text-accent' : 'bg-surface-2 text-fg-muted',
          )}
        >
          {role === 'owner' ? <Crown aria-hidden /> : <Shield aria-hidden />}
          {badge}
        </span>
      )}
    </>
  );
  const rowClass = 'flex w-full items-center gap-3 rounded-xl px-2 py-2 text-left';
  if (actions.length === 0) return <div className={rowClass}>{look}</div>;
  return (
    <DropdownMenu.Root modal={false}>
      <DropdownMenu.Trigger asChild>
        <button
          type="button"
          aria-label={`Действия: ${user.displayName}`}
          className={cn(rowClass, 'focus-ring hover:bg-surface-2')}
        >
          {look}
        </button>
      </DropdownMenu.Trigger>
      <DropdownMenu.Portal>
        <DropdownMenu.Content
          align="end"
          sideOffset={4}
          className={menuContent}
          onCloseAutoFocus={returnFocusUnlessTaken}
        >
          {actions.map((action) => (
            <DropdownMenu.Item
              key={action}
              className={cn(menuItem, action === 'remove' && 'text-danger')}
              onSelect={() => void actOnMember(details.id, member, action)}
            >
              {MEMBER_ACTION_LABEL[action](details.type)}
            </DropdownMenu.Item>
          ))}
        </DropdownMenu.Content>
      </DropdownMenu.Portal>
    </DropdownMenu.Root>
  );
}
