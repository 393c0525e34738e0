// Which actions a message offers, the same in its context menu and its hover drop-down.
import type { Message } from '@kelo/shared';
import type { DeliveryState } from './rows';

export const QUICK_REACTIONS = ['👍', '❤️', '😂', '😮', '😢', '🔥'] as const;

export type MenuAction = 'reply' | 'copy' | 'forward' | 'edit' | 'delete';

export interface MenuRights {
  mine: boolean;
  canDelete: boolean;
  canEdit?: boolean;
  canReply?: boolean;
  reactionsEnabled?: boolean;
}

export interface MessageMenu {
  reactions: boolean;
  actions: MenuAction[];
}

/** Unsent and deleted messages take no menu and no hover actions. */
export function offersMenu(message: Pick<Message, 'deletedAt'>, status?: DeliveryState): boolean {
  return message.deletedAt === null && status !== 'pending' && status !== 'failed';
}

export function messageMenu(
  message: Pick<Message, 'kind' | 'body' | 'deletedAt'>,
  rights: MenuRights,
): MessageMenu {
  const actions: MenuAction[] = [];
  if (rights.canReply ?? true) actions.push('reply');
  if (message.kind === 'text' && message.body) actions.push('copy');
  if (message.kind !== 'encrypted') actions.push('forward');
  if ((rights.canEdit ?? rights.mine) && message.kind === 'text' && message.deletedAt === null) {
    actions.push('edit');
  }
  if (rights.canDelete) actions.push('delete');
  return { reactions: rights.reactionsEnabled ?? true, actions };
}

/** Whether the own user reacted with the emoji. */
export function reacted(message: Pick<Message, 'reactions'>, emoji: string, meId: string | null) {
  return (
    meId !== null &&
    message.reactions.some(
      (reaction) => reaction.emoji === emoji && reaction.userIds.includes(meId),
    )
  );
}
