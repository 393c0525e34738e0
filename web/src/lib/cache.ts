// The server-state cache's keys and the rules by which its entries are patched in place. None of
// these functions fetches anything; each takes the cache first.
import type { ChatSummary, MediaTab, Message, Receipt } from '@kelo/shared';
import type { InfiniteData, QueryClient } from '@tanstack/react-query';

export const keys = {
  me: ['me'] as const,
  chats: ['chats'] as const,
  chat: (chatId: string) => ['chat', chatId] as const,
  messages: (chatId: string) => ['messages', chatId] as const,
  receipts: (chatId: string) => ['receipts', chatId] as const,
  media: (chatId: string, tab: MediaTab) => ['media', chatId, tab] as const,
  sessions: ['sessions'] as const,
  search: (q: string) => ['search', q] as const,
};

/** Open-ended mute: the instant used as `mutedUntil`. */
export const MUTE_FOREVER = '2099-01-01T00:00:00.000Z';

/** One page of history: newest first; `nextCursor` is the `before` of the next older page. */
export interface HistoryPage {
  items: Message[];
  nextCursor: string | null;
}

/** The paged history: the newest page first; the first page's cursor is none. */
export type History = InfiniteData<HistoryPage, string | null>;

export interface ChatList {
  chats: ChatSummary[];
}

export interface ReceiptList {
  receipts: Receipt[];
}

export type MessageStatus = 'sent' | 'delivered' | 'read';

/** Message ids (and read marks) order by plain text: a greater id is newer. */
export function isNotOlder(id: string, than: string): boolean {
  return id >= than;
}

function instant(text: string | null): number {
  if (text === null) return 0;
  const parsed = Date.parse(text);
  return Number.isNaN(parsed) ? 0 : parsed;
}

/** Pinned chats first (latest pin first), then by the last message, or creation without one. */
export function sortChats<C extends ChatSummary>(chats: readonly C[]): C[] {
  const activity = (chat: C) => instant(chat.lastMessageAt ?? chat.createdAt);
  return [...chats].sort(
    (a, b) => instant(b.pinnedAt) - instant(a.pinnedAt) || activity(b) - activity(a),
  );
}

export function isMuted(chat: Pick<ChatSummary, 'mutedUntil'>, now = Date.now()): boolean {
  if (chat.mutedUntil === null) return false;
  const until = Date.parse(chat.mutedUntil);
  return !Number.isNaN(until) && until > now;
}

export function isUnread(chat: Pick<ChatSummary, 'unreadCount' | 'markedUnread'>): boolean {
  return chat.unreadCount > 0 || chat.markedUnread;
}

function byIdDescending(a: Message, b: Message): number {
  return a.id < b.id ? 1 : a.id > b.id ? -1 : 0;
}

/** Replaces the message wherever it is held, or adds it to the newest page. */
export function upsertMessage(queryClient: QueryClient, message: Message): void {
  queryClient.setQueryData<History>(keys.messages(message.chatId), (history) => {
    if (!history) return history;
    let held = false;
    const pages = history.pages.map((page) => {
      if (!page.items.some((item) => item.id === message.id)) return page;
      held = true;
      return {
        ...page,
        items: page.items.map((item) => (item.id === message.id ? message : item)),
      };
    });
    const [first, ...rest] = pages;
    if (held || !first) return { ...history, pages };
    // Only the newest page is re-sorted; it may grow beyond one page's size.
    const items = [...first.items, message].sort(byIdDescending);
    return { ...history, pages: [{ ...first, items }, ...rest] };
  });
}

export function patchMessage(
  queryClient: QueryClient,
  chatId: string,
  messageId: string,
  patch: Partial<Message>,
): void {
  mapMessages(queryClient, chatId, (item) =>
    item.id === messageId ? { ...item, ...patch } : item,
  );
}

/** The loaded answers quoting a deleted message read it deleted, as the server now gives them. */
export function markQuotesDeleted(queryClient: QueryClient, chatId: string, messageId: string) {
  mapMessages(queryClient, chatId, (item) =>
    item.replyTo?.id === messageId
      ? { ...item, replyTo: { ...item.replyTo, body: null, deleted: true } }
      : item,
  );
}

/** Each loaded message through `change`; pages it leaves alone keep their identity. */
function mapMessages(
  queryClient: QueryClient,
  chatId: string,
  change: (item: Message) => Message,
): void {
  queryClient.setQueryData<History>(keys.messages(chatId), (history) => {
    if (!history) return history;
    return {
      ...history,
      pages: history.pages.map((page) => {
        const items = page.items.map(change);
        return items.some((item, index) => item !== page.items[index]) ? { ...page, items } : page;
      }),
    };
  });
}

/** The newest message held in a chat's history (the first item of the first page). */
export function newestLoaded(queryClient: QueryClient, chatId: string): Message | undefined {
  return queryClient.getQueryData<History>(keys.messages(chatId))?.pages[0]?.items[0];
}

export function chatInList(queryClient: QueryClient, chatId: string): ChatSummary | undefined {
  return queryClient.getQueryData<ChatList>(keys.chats)?.chats.find((chat) => chat.id === chatId);
}

/**
 * Changes a chat in the list (which is then put in display order) and overlays the change on
 * its cached details. Answers whether the chat was in the list.
 */
export function patchChat(
  queryClient: QueryClient,
  chatId: string,
  change: (chat: ChatSummary) => ChatSummary,
): boolean {
  let found = false;
  queryClient.setQueryData<ChatList>(keys.chats, (list) => {
    if (!list) return list;
    const chats = list.chats.map((chat) => {
      if (chat.id !== chatId) return chat;
      found = true;
      return change(chat);
    });
    return { ...list, chats: sortChats(chats) };
  });
  queryClient.setQueryData<ChatSummary>(keys.chat(chatId), (details) =>
    details ? { ...details, ...change(details) } : details,
  );
  return found;
}

export interface IncomingOptions {
  meId: string;
  countAsUnread: boolean;
}

/** Moves the chat's last message, unread count and read mark for a message that arrived. */
export function applyIncomingToChat(
  queryClient: QueryClient,
  message: Message,
  { meId, countAsUnread }: IncomingOptions,
): boolean {
  return patchChat(queryClient, message.chatId, (chat) => {
    const newer = chat.lastMessage === null || isNotOlder(message.id, chat.lastMessage.id);
    const fromAnother = message.senderId !== meId && message.kind !== 'system';
    return {
      ...chat,
      ...(newer ? { lastMessage: message, lastMessageAt: message.createdAt } : {}),
      unreadCount: chat.unreadCount + (fromAnother && countAsUnread ? 1 : 0),
      // The own (or a system) message is read by definition.
      lastReadId: !fromAnother && newer ? message.id : chat.lastReadId,
    };
  });
}

/** A user's receipt replaces that user's earlier one (receipts are not merged by maximum). */
export function upsertReceipt(queryClient: QueryClient, chatId: string, receipt: Receipt): void {
  queryClient.setQueryData<ReceiptList>(keys.receipts(chatId), (list) =>
    list
      ? {
          ...list,
          receipts: [...list.receipts.filter((other) => other.userId !== receipt.userId), receipt],
        }
      : list,
  );
}

/** How far other users have got with a message. */
export function messageStatus(
  message: Pick<Message, 'id'>,
  receipts: readonly Receipt[] | undefined,
  meId: string,
): MessageStatus {
  const others = (receipts ?? []).filter((receipt) => receipt.userId !== meId);
  const reached = (mark: string | null) => mark !== null && isNotOlder(mark, message.id);
  if (others.some((receipt) => reached(receipt.lastReadId))) return 'read';
  if (others.some((receipt) => reached(receipt.lastDeliveredId))) return 'delivered';
  return 'sent';
}
