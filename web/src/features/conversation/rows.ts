// The list's rows and how they stand together: unsent messages first, runs of one sender, day
// breaks, and what each bubble may offer. Pure, so the rules are tested without a view.
import type { ChatSummary, Message, Receipt } from '@kelo/shared';
import type { OutboxItem } from '../../lib/outbox';
import { messageStatus } from '../../lib/cache';
import { localDay } from '../../lib/format';
import type { NameLookup } from '../../lib/systemMessage';

export type DeliveryState = 'pending' | 'failed' | 'sent' | 'delivered' | 'read';

export const GROUP_GAP_MS = 300_000;

export interface ListRow {
  /** The message id; for an unsent message its client id. */
  key: string;
  message: Message;
  delivery?: DeliveryState;
  outbox: boolean;
}

/** An unsent message as the list shows it: text only, from the own user. */
export function outboxMessage(item: OutboxItem, meId: string | null): Message {
  return {
    id: item.clientMsgId,
    chatId: item.chatId,
    senderId: meId,
    clientMsgId: item.clientMsgId,
    kind: 'text',
    body: item.body,
    replyTo: null,
    forwardedFrom: null,
    attachments: [],
    reactions: [],
    envelopes: [],
    editedAt: null,
    deletedAt: null,
    createdAt: item.createdAt,
  };
}

export interface RowSources {
  chatId: string;
  meId: string | null;
  /** The whole outbox, oldest first (the store's order). */
  outbox: readonly OutboxItem[];
  /** History pages, newest first, each newest first. */
  pages: readonly (readonly Message[])[];
  receipts: readonly Receipt[] | undefined;
}

/** Newest first: the chat's unsent messages, then the history without their server copies. */
export function buildRows({ chatId, meId, outbox, pages, receipts }: RowSources): ListRow[] {
  const unsent = outbox.filter((item) => item.chatId === chatId);
  const waiting = new Set(unsent.map((item) => item.clientMsgId));
  const rows: ListRow[] = unsent
    .slice()
    .reverse()
    .map((item) => ({
      key: item.clientMsgId,
      message: outboxMessage(item, meId),
      delivery: item.status === 'failed' ? 'failed' : 'pending',
      outbox: true,
    }));
  for (const page of pages) {
    for (const message of page) {
      if (waiting.has(message.clientMsgId)) continue;
      const own = meId !== null && message.senderId === meId;
      rows.push({
        key: message.id,
        message,
        ...(own ? { delivery: messageStatus(message, receipts, meId) } : {}),
        outbox: false,
      });
    }
  }
  return rows;
}

export interface RowPlacement {
  /** The message is the first of its local day: a day pill stands above it. */
  startsDay: boolean;
  joinsOlder: boolean;
  joinsNewer: boolean;
}

/** A message's time and local day, worked out once per message: the whole history is placed
 * again whenever a page lands or a message comes in. */
const times = new WeakMap<Message, { at: number; day: number }>();
function timeOf(message: Message): { at: number; day: number } {
  let time = times.get(message);
  if (!time) {
    time = { at: Date.parse(message.createdAt), day: localDay(message.createdAt) };
    times.set(message, time);
  }
  return time;
}

/** Row i's placement against its older (i + 1) and newer (i − 1) neighbours. */
export function placeRows(rows: readonly ListRow[]): RowPlacement[] {
  return rows.map((row, index) => {
    const message = row.message;
    const older = rows[index + 1]?.message;
    const newer = rows[index - 1]?.message;
    const own = timeOf(message);
    const startsDay = !older || timeOf(older).day !== own.day;
    const joinsOlder =
      older !== undefined &&
      older.kind !== 'system' &&
      older.senderId === message.senderId &&
      !startsDay &&
      own.at - timeOf(older).at < GROUP_GAP_MS;
    const newerTime = newer && timeOf(newer);
    const joinsNewer =
      newer !== undefined &&
      newerTime !== undefined &&
      newer.kind !== 'system' &&
      newer.senderId === message.senderId &&
      newerTime.day === own.day &&
      newerTime.at - own.at < GROUP_GAP_MS;
    return { startsDay, joinsOlder, joinsNewer };
  });
}

/** What the view knows of the chat for laying out bubbles. */
export interface ChatTraits {
  meId: string | null;
  channel: boolean;
  group: boolean;
  role: ChatSummary['role'] | null;
  title: string;
  signMessages: boolean;
  reactionsEnabled: boolean;
  name: NameLookup;
}

export interface BubbleLayout {
  mine: boolean;
  showName: boolean;
  showAvatar: boolean;
  avatarSlot: boolean;
  tail: boolean;
  senderName: string;
  status?: DeliveryState;
  replyName?: string;
  canDelete: boolean;
  canEdit?: boolean;
  canReply?: boolean;
  reactionsEnabled: boolean;
  signature?: string | null;
}

const unsentStates: ReadonlySet<DeliveryState> = new Set(['pending', 'failed']);

const manages = (role: ChatTraits['role']) => role === 'owner' || role === 'admin';

export function bubbleLayout(row: ListRow, place: RowPlacement, chat: ChatTraits): BubbleLayout {
  const { message } = row;
  const mine = chat.meId !== null && message.senderId === chat.meId && !chat.channel;
  const channelAdmin = chat.channel && manages(chat.role);
  const layout: BubbleLayout = {
    mine,
    showName: (chat.group || chat.channel) && !place.joinsOlder,
    showAvatar: chat.group && !mine && !place.joinsNewer,
    avatarSlot: chat.group && !mine,
    tail: !place.joinsNewer,
    senderName: chat.channel ? chat.title : chat.name(message.senderId),
    canDelete: chat.channel ? channelAdmin : mine || (chat.group && manages(chat.role)),
    reactionsEnabled: chat.reactionsEnabled,
  };
  // Channel posts carry no receipts, but an unsent one still shows its clock or its failure, so
  // it is not taken for published.
  if (row.delivery && (!chat.channel || unsentStates.has(row.delivery))) {
    layout.status = row.delivery;
  }
  if (message.replyTo) layout.replyName = chat.name(message.replyTo.senderId);
  if (chat.channel) {
    layout.canEdit = channelAdmin;
    layout.canReply = channelAdmin;
    layout.signature = chat.signMessages ? chat.name(message.senderId) : null;
  }
  return layout;
}
