import type { ChatSummary, Receipt } from '@kelo/shared';
import { QueryClient } from '@tanstack/react-query';
import { describe, expect, it } from 'vitest';
import { chat, chatId, ME_ID, message, msgId, PEER_ID } from '../testing/chatFixtures';
import type { ChatList, History, ReceiptList } from './cache';
import {
  applyIncomingToChat,
  keys,
  messageStatus,
  patchChat,
  patchMessage,
  sortChats,
  upsertMessage,
  upsertReceipt,
} from './cache';

const CHAT = chatId(1);
const THIRD_ID = '0191f3a2-7c1e-7a10-8b2c-3d4e5f60a003';

function cacheWith(chats?: ChatSummary[]): QueryClient {
  const queryClient = new QueryClient();
  if (chats) queryClient.setQueryData<ChatList>(keys.chats, { chats });
  return queryClient;
}

function withHistory(queryClient: QueryClient, pages: number[][]): QueryClient {
  queryClient.setQueryData<History>(keys.messages(CHAT), {
    pages: pages.map((ids) => ({
      items: ids.map((n) => message(n)),
      nextCursor: null,
    })),
    pageParams: pages.map((_, index) => (index === 0 ? null : msgId(index))),
  });
  return queryClient;
}

const historyIds = (queryClient: QueryClient) =>
  queryClient
    .getQueryData<History>(keys.messages(CHAT))
    ?.pages.map((page) => page.items.map((item) => Number(item.id.slice(-12))));

const listed = (queryClient: QueryClient) =>
  queryClient.getQueryData<ChatList>(keys.chats)?.chats ?? [];

describe('sortChats', () => {
  const at = (minute: number) => new Date(Date.UTC(2026, 0, 1, 0, minute)).toISOString();

  it.each([
    {
      case: 'pinned chats first, the latest pin first',
      chats: [
        chat(1, { lastMessageAt: at(50) }),
        chat(2, { pinnedAt: at(1) }),
        chat(3, { pinnedAt: at(5) }),
      ],
      order: [3, 2, 1],
    },
    {
      case: 'then by the last message, newest first',
      chats: [chat(1, { lastMessageAt: at(1) }), chat(2, { lastMessageAt: at(9) })],
      order: [2, 1],
    },
    {
      case: 'a chat without messages counts with its creation',
      chats: [chat(1, { lastMessageAt: at(3) }), chat(2, { createdAt: at(7) })],
      order: [2, 1],
    },
    {
      case: 'instants compared as times, not texts',
      chats: [
        chat(1, { lastMessageAt: '2026-01-01T00:00:09.000Z' }),
        chat(2, { lastMessageAt: '2026-01-01T00:00:10Z' }),
      ],
      order: [2, 1],
    },
    {
      case: 'equal chats keep their order',
      chats: [chat(4), chat(2), chat(3)],
      order: [4, 2, 3],
    },
  ])('$case', ({ chats, order }) => {
    const sorted = sortChats(chats);
    expect(sorted.map((c) => c.id)).toEqual(order.map(chatId));
    expect(sorted).not.toBe(chats);
  });
});

describe('upsertMessage', () => {
  it.each([
    {
      case: 'replaces an item held in a later page',
      pages: [
        [9, 8],
        [5, 4],
      ],
      add: 4,
      expected: [
        [9, 8],
        [5, 4],
      ],
    },
    {
      case: 'adds a new message to the newest page in id order',
      pages: [[9, 5], [3]],
      add: 7,
      expected: [[9, 7, 5], [3]],
    },
    { case: 'adds the newest message on top', pages: [[5, 4]], add: 6, expected: [[6, 5, 4]] },
  ])('$case', ({ pages, add, expected }) => {
    const queryClient = withHistory(cacheWith(), pages);
    upsertMessage(queryClient, message(add, { body: 'new text' }));
    expect(historyIds(queryClient)).toEqual(expected);
    const all = queryClient
      .getQueryData<History>(keys.messages(CHAT))!
      .pages.flatMap((p) => p.items);
    expect(all.find((item) => item.id === msgId(add))?.body).toBe('new text');
  });

  it('changes nothing for a chat whose history is not cached', () => {
    const queryClient = cacheWith();
    upsertMessage(queryClient, message(1));
    expect(queryClient.getQueryData(keys.messages(CHAT))).toBeUndefined();
  });
});

describe('patchMessage', () => {
  it('lays the patch over the item in whichever page holds it', () => {
    const queryClient = withHistory(cacheWith(), [[9], [4, 3]]);
    patchMessage(queryClient, CHAT, msgId(3), {
      body: null,
      deletedAt: '2026-01-02T00:00:00.000Z',
    });
    const item = queryClient.getQueryData<History>(keys.messages(CHAT))!.pages[1]!.items[1]!;
    expect(item).toMatchObject({ id: msgId(3), body: null, deletedAt: '2026-01-02T00:00:00.000Z' });
    expect(item.senderId).toBe(PEER_ID);
  });
});

describe('patchChat', () => {
  it('re-sorts the list, overlays the cached details and says whether the chat was listed', () => {
    const queryClient = cacheWith([
      chat(1, { lastMessageAt: '2026-01-02T00:00:00.000Z' }),
      chat(2),
    ]);
    queryClient.setQueryData(keys.chat(chatId(2)), { ...chat(2), description: 'kept' });
    const pinned = '2026-01-03T00:00:00.000Z';
    expect(patchChat(queryClient, chatId(2), (c) => ({ ...c, pinnedAt: pinned }))).toBe(true);
    expect(listed(queryClient).map((c) => c.id)).toEqual([chatId(2), chatId(1)]);
    expect(queryClient.getQueryData(keys.chat(chatId(2)))).toMatchObject({
      pinnedAt: pinned,
      description: 'kept',
    });
    expect(patchChat(queryClient, chatId(7), (c) => c)).toBe(false);
  });
});

describe('applyIncomingToChat', () => {
  const base = chat(1, {
    lastMessage: message(5),
    lastMessageAt: message(5).createdAt,
    unreadCount: 2,
    lastReadId: msgId(3),
  });

  it.each([
    {
      case: 'newer message from another, counted',
      incoming: message(6),
      countAsUnread: true,
      expected: { last: 6, unreadCount: 3, lastReadId: msgId(3) },
    },
    {
      case: 'newer message from another while viewed',
      incoming: message(6),
      countAsUnread: false,
      expected: { last: 6, unreadCount: 2, lastReadId: msgId(3) },
    },
    {
      case: 'own newer message moves the read mark',
      incoming: message(6, { senderId: ME_ID }),
      countAsUnread: true,
      expected: { last: 6, unreadCount: 2, lastReadId: msgId(6) },
    },
    {
      case: 'system message moves the read mark and is not unread',
      incoming: message(6, { senderId: null, kind: 'system' }),
      countAsUnread: true,
      expected: { last: 6, unreadCount: 2, lastReadId: msgId(6) },
    },
    {
      case: 'older message from another counts but keeps the last message',
      incoming: message(4),
      countAsUnread: true,
      expected: { last: 5, unreadCount: 3, lastReadId: msgId(3) },
    },
    {
      case: 'older own message changes neither last message nor mark',
      incoming: message(4, { senderId: ME_ID }),
      countAsUnread: true,
      expected: { last: 5, unreadCount: 2, lastReadId: msgId(3) },
    },
    {
      case: 'the same id again counts as newer (an echo replaces it)',
      incoming: message(5, { body: 'edited' }),
      countAsUnread: false,
      expected: { last: 5, unreadCount: 2, lastReadId: msgId(3) },
    },
  ])('$case', ({ incoming, countAsUnread, expected }) => {
    const queryClient = cacheWith([base]);
    expect(applyIncomingToChat(queryClient, incoming, { meId: ME_ID, countAsUnread })).toBe(true);
    const after = listed(queryClient)[0]!;
    expect({
      last: Number(after.lastMessage?.id.slice(-12)),
      unreadCount: after.unreadCount,
      lastReadId: after.lastReadId,
    }).toEqual(expected);
    expect(after.lastMessageAt).toBe(after.lastMessage?.createdAt);
  });

  it('takes the first message of an empty chat and answers false for an unlisted chat', () => {
    const queryClient = cacheWith([chat(1)]);
    applyIncomingToChat(queryClient, message(1), { meId: ME_ID, countAsUnread: true });
    expect(listed(queryClient)[0]).toMatchObject({ lastMessage: message(1), unreadCount: 1 });
    expect(
      applyIncomingToChat(queryClient, message(2, { chatId: chatId(9) }), {
        meId: ME_ID,
        countAsUnread: true,
      }),
    ).toBe(false);
  });
});

describe('receipts', () => {
  const receipt = (userId: string, delivered: number | null, read: number | null): Receipt => ({
    userId,
    lastDeliveredId: delivered === null ? null : msgId(delivered),
    lastReadId: read === null ? null : msgId(read),
  });

  it('replaces a user’s receipt even with an older mark, appending it last', () => {
    const queryClient = cacheWith();
    queryClient.setQueryData<ReceiptList>(keys.receipts(CHAT), {
      receipts: [receipt(PEER_ID, 9, 9), receipt(THIRD_ID, 2, 1)],
    });
    upsertReceipt(queryClient, CHAT, receipt(PEER_ID, 4, 3));
    expect(queryClient.getQueryData<ReceiptList>(keys.receipts(CHAT))?.receipts).toEqual([
      receipt(THIRD_ID, 2, 1),
      receipt(PEER_ID, 4, 3),
    ]);
  });

  it('changes nothing while the receipts are not cached', () => {
    const queryClient = cacheWith();
    upsertReceipt(queryClient, CHAT, receipt(PEER_ID, 1, 1));
    expect(queryClient.getQueryData(keys.receipts(CHAT))).toBeUndefined();
  });

  it.each([
    { case: 'no receipts', receipts: undefined, status: 'sent' },
    { case: 'only the own receipt', receipts: [receipt(ME_ID, 9, 9)], status: 'sent' },
    {
      case: 'delivered up to an older message',
      receipts: [receipt(PEER_ID, 4, null)],
      status: 'sent',
    },
    {
      case: 'delivered exactly this message',
      receipts: [receipt(PEER_ID, 5, null)],
      status: 'delivered',
    },
    {
      case: 'delivered past it, read before it',
      receipts: [receipt(PEER_ID, 7, 4)],
      status: 'delivered',
    },
    {
      case: 'read by one of two',
      receipts: [receipt(PEER_ID, 5, null), receipt(THIRD_ID, 6, 6)],
      status: 'read',
    },
  ] as const)('messageStatus: $case', ({ receipts, status }) => {
    expect(messageStatus(message(5), receipts, ME_ID)).toBe(status);
  });
});
