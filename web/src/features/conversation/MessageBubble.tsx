// One message: name, forward mark, quote, files, text with links, reactions and its corner.
import type { Message } from '@kelo/shared';
import { Forward } from 'lucide-react';
import { memo, useState, type MouseEvent } from 'react';
import { cn, formatTime } from '../../lib/format';
import { linkHref, linkify, parseChatLink } from '../../lib/links';
import { services } from '../../lib/services';
import { toast, useUi } from '../../stores';
import { Avatar } from '../../ui';
import { MessageAttachments } from './attachments/MessageAttachments';
import { DeliveryMark } from './DeliveryMark';
import { offersMenu, messageMenu, reacted } from './menu';
import { MessageBoundary } from './MessageBoundary';
import { HoverActions, MessageContextMenu } from './MessageMenu';
import type { DeliveryState } from './rows';

export const DELETED_TEXT = 'Сообщение удалено';
export const UNREADABLE_TEXT = 'Не удалось расшифровать на этом устройстве';

export interface MessageBubbleProps {
  message: Message;
  mine: boolean;
  meId: string | null;
  senderName?: string;
  showName: boolean;
  showAvatar: boolean;
  avatarSlot: boolean;
  tail: boolean;
  status?: DeliveryState;
  replyName?: string;
  canDelete: boolean;
  canEdit?: boolean;
  canReply?: boolean;
  reactionsEnabled?: boolean;
  signature?: string | null;
  onReply: () => void;
  onEdit: () => void;
  onDelete: () => void;
  onForward: () => void;
  onReact: (emoji: string, on: boolean) => void;
  onRetry?: () => void;
  onJump: (messageId: string) => void;
}

/** Chat links open inside the app; any other goes to the system's handler. */
function openLink(event: MouseEvent, url: string) {
  event.preventDefault();
  const ref = parseChatLink(url);
  const href = linkHref(url);
  if (ref) useUi.getState().openPreview(ref);
  else if (href) void services().platform.openUrl(href);
}

function copyText(text: string) {
  navigator.clipboard.writeText(text).catch(() => toast('Не удалось скопировать', 'error'));
}

function isBareVideoNote(message: Message, text: string | null): boolean {
  if (message.deletedAt !== null || text || message.replyTo || message.forwardedFrom) return false;
  const [only, ...more] = message.attachments;
  if (!only || more.length > 0) return false;
  const kind = services().e2ee.fileSecret(message.id, only.id)?.kind ?? only.kind;
  return kind === 'video_note';
}

export const MessageBubble = memo(function MessageBubble(props: MessageBubbleProps) {
  return (
    <MessageBoundary
      resetKey={props.message}
      fallbackId={`msg-${props.message.id}`}
      className={cn('flex px-3 pb-0.5 sm:px-5', props.mine ? 'justify-end' : 'justify-start')}
    >
      <BubbleView {...props} />
    </MessageBoundary>
  );
});

function BubbleView(props: MessageBubbleProps) {
  const { message, mine, status, tail } = props;
  const deleted = message.deletedAt !== null;
  const unsent = status === 'pending' || status === 'failed';
  const unreadable =
    message.kind === 'encrypted' &&
    !deleted &&
    !unsent &&
    !message.body &&
    !services().e2ee.canRead(message);
  const text = deleted ? DELETED_TEXT : unreadable ? UNREADABLE_TEXT : message.body;
  const bare = isBareVideoNote(message, text);
  const failed = status === 'failed';
  const edited = message.editedAt !== null && !deleted;
  const withMenu = offersMenu(message, status);
  // The hover actions are built on the first hover or focus: a long history stays light.
  const [actionsBuilt, setActionsBuilt] = useState(false);
  const buildActions = () => setActionsBuilt(true);
  const menu = messageMenu(message, {
    mine,
    canDelete: props.canDelete,
    ...(props.canEdit === undefined ? {} : { canEdit: props.canEdit }),
    ...(props.canReply === undefined ? {} : { canReply: props.canReply }),
    ...(props.reactionsEnabled === undefined ? {} : { reactionsEnabled: props.reactionsEnabled }),
  });
  const menuProps = {
    message,
    menu,
    meId: props.meId,
    onReply: props.onReply,
    onCopy: () => copyText(message.body ?? ''),
    onForward: props.onForward,
    onEdit: props.onEdit,
    onDelete: props.onDelete,
    onReact: props.onReact,
  };

  const corner = (
    <span
      className={cn(
        'inline-flex items-center gap-1 text-[11px] leading-4 whitespace-nowrap tabular-nums select-none',
        bare
          ? 'rounded-full bg-black/55 px-2 py-0.5 text-white'
          : failed
            ? 'text-white/80'
            : mine
              ? 'text-accent-fg/75'
              : 'text-fg-subtle',
      )}
    >
      {props.signature && !deleted && <span className="truncate">{props.signature} ·</span>}
      {edited && <span>изм.</span>}
      <span>{formatTime(message.createdAt)}</span>
      {/* Only own rows carry a state: own messages, and an admin's channel posts while unsent. */}
      {status && <DeliveryMark state={status} />}
    </span>
  );

  const bubble = (
    <div
      className={cn(
        'relative max-w-full min-w-[72px] text-message',
        bare
          ? ''
          : cn(
              'rounded-[18px] px-3 pt-1.5 pb-1.5 shadow-bubble',
              mine ? 'bg-accent-gradient text-accent-fg' : 'bg-bubble-in text-bubble-in-fg',
              failed && 'bg-danger bg-none text-white',
              tail && (mine ? 'rounded-br-[6px]' : 'rounded-bl-[6px]'),
            ),
      )}
    >
      {props.showName && !mine && props.senderName && (
        <div
          data-sender-name
          className={cn(
            'truncate text-[13px] leading-5 font-semibold',
            failed ? 'text-white/90' : 'text-accent',
          )}
        >
          {props.senderName}
        </div>
      )}
      {message.forwardedFrom && (
        <div className="flex items-center gap-1 text-[13px] leading-5 opacity-80">
          <Forward aria-hidden className="size-3.5" />
          Пересланное сообщение
        </div>
      )}
      {message.replyTo && (
        <button
          type="button"
          onClick={() => props.onJump(message.replyTo?.id ?? '')}
          className={cn(
            'my-1 block w-full rounded-[10px] border-l-[3px] px-2 py-1 text-left text-[13px] leading-[18px]',
            mine ? 'border-white/70 bg-white/15' : 'border-accent bg-accent-soft',
          )}
        >
          <span className="block truncate font-semibold">{props.replyName ?? 'Сообщение'}</span>
          <span className="block truncate opacity-80">
            {message.replyTo.deleted ? DELETED_TEXT : (message.replyTo.body ?? 'Вложение')}
          </span>
        </button>
      )}
      {!deleted && message.attachments.length > 0 && (
        <MessageAttachments messageId={message.id} attachments={message.attachments} mine={mine} />
      )}
      <div className="break-words whitespace-pre-wrap">
        {text ? (
          deleted || unreadable ? (
            <span className="italic opacity-80">{text}</span>
          ) : (
            linkify(text).map((part, index) =>
              part.type === 'link' ? (
                <a
                  key={index}
                  href={part.value}
                  onClick={(event) => openLink(event, part.value)}
                  className="underline underline-offset-2"
                >
                  {part.value}
                </a>
              ) : (
                <span key={index}>{part.value}</span>
              ),
            )
          )
        ) : null}
        {/* Room at the end of the text for the corner, or a line of its own without text. */}
        {!bare && (
          <span aria-hidden className={cn('inline-block', edited ? 'w-[100px]' : 'w-[68px]')} />
        )}
      </div>
      {!deleted && message.reactions.length > 0 && (
        <div className="mt-1 flex flex-wrap gap-1">
          {message.reactions.map((reaction) => {
            const on = reacted(message, reaction.emoji, props.meId);
            return (
              <button
                key={reaction.emoji}
                type="button"
                aria-pressed={on}
                aria-label={`${reaction.emoji} ${reaction.userIds.length}`}
                onClick={() => props.onReact(reaction.emoji, !on)}
                className={cn(
                  'inline-flex h-6 items-center gap-1 rounded-full px-2 text-[13px] transition-colors',
                  on
                    ? mine
                      ? 'bg-white text-accent'
                      : 'bg-accent text-accent-fg'
                    : mine
                      ? 'bg-white/20'
                      : 'bg-surface-3/70',
                )}
              >
                <span>{reaction.emoji}</span>
                <span className="tabular-nums">{reaction.userIds.length}</span>
              </button>
            );
          })}
        </div>
      )}
      <span className={cn(bare ? 'absolute right-2 bottom-2' : 'absolute right-2.5 bottom-1.5')}>
        {corner}
      </span>
    </div>
  );

  return (
    <div
      id={`msg-${message.id}`}
      data-message-row
      data-tail={tail || undefined}
      onPointerEnter={withMenu ? buildActions : undefined}
      onFocus={withMenu ? buildActions : undefined}
      className={cn(
        'group flex px-3 sm:px-5',
        mine ? 'justify-end' : 'justify-start',
        tail ? 'pb-2' : 'pb-0.5',
      )}
    >
      {props.avatarSlot && (
        <div className="mr-2 w-9 shrink-0 self-end">
          {props.showAvatar && (
            <Avatar id={message.senderId ?? 'deleted'} name={props.senderName || '?'} size="sm" />
          )}
        </div>
      )}
      <div
        className={cn(
          'flex min-w-0 max-w-[min(600px,85%)] flex-col',
          mine ? 'items-end' : 'items-start',
        )}
      >
        <div className={cn('flex min-w-0 max-w-full', mine ? 'justify-end' : 'justify-start')}>
          <MessageContextMenu enabled={withMenu} {...menuProps}>
            {bubble}
          </MessageContextMenu>
          {withMenu && actionsBuilt && <HoverActions mine={mine} {...menuProps} />}
        </div>
        {failed && props.onRetry && (
          <button
            type="button"
            onClick={props.onRetry}
            className="mt-1 text-xs font-semibold text-danger hover:underline"
          >
            Не отправлено — повторить
          </button>
        )}
      </div>
    </div>
  );
}
