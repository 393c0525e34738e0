// Read marks, edits and per-user chat settings over a scripted network and a stand-in
// encryption service.
import 'fake-indexeddb/auto';
import type { ChatSummary, Envelope, Message } from '@kelo/shared';
import { QueryClient } from '@tanstack/react-query';
import { IDBFactory } from 'fake-indexeddb';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useSession, useSettings, useToasts } from '../stores';
import { chat, chatId, ME_ID, message, msgId } from '../testing/chatFixtures';
import { failure, json } from '../testing/fakeTransport';
import { ME } from '../testing/fixtures';
import { NodePlatform } from '../testing/nodePlatform';
import type { ChatList, History } from './cache';
import { applyIncomingToChat, keys, patchChat } from './cache';
import { fetchChats, fetchHistoryPage } from '../hooks';
import { saveMyChat, updateMyChat, type MyChatSettings } from './chatActions';
import { LocalDb } from './db';
import type { E2eePayload } from './e2ee';
import { createServices, READ_MARK_DELAY_MS, type E2eeService } from './services';

const CHAT = chatId(1);
const ENVELOPE: Envelope = {
  recipientDeviceId: msgId(80),
  senderDeviceId: msgId(81),
  ciphertext: 'c2VhbGVk',
  nonce: 'bm9uY2U',
};

function fakeE2ee() {
  const sealed: { chatId: string; clientMsgId: string; payload: E2eePayload }[] = [];
  const remembered: { id: string; payload: E2eePayload }[] = [];
  const open = (m: Message) =>
    Promise.resolve(m.kind === 'encrypted' ? { ...m, body: 'opened text' } : m);
  const e2ee = {
    init: () => Promise.resolve(),
    reset: () => Promise.resolve(),
    seal: (chatId: string, clientMsgId: string, _me: string, payload: E2eePayload) => {
      sealed.push({ chatId, clientMsgId, payload });
      return Promise.resolve([ENVELOPE]);
    },
    remember: (m: Message, payload: E2eePayload) => {
      remembered.push({ id: m.id, payload });
    },
    // The one secret this device holds: message 5's sealed file.
    fileSecret: (messageId: string, id: string) =>
      messageId === msgId(5) && id === msgId(70)
        ? { attachmentId: id, name: 'a.png', mime: 'image/png', size: 3 }
        : undefined,
    open,
    openAll: (ms: readonly Message[]) => Promise.all(ms.map(open)),
    canRead: () => true,
    safetyNumberFor: () => Promise.resolve(null),
    searchLocal: () => Promise.resolve([]),
    forgetOpened: () => Promise.resolve(),
  } satisfies E2eeService;
  return { e2ee, sealed, remembered };
}

let platform: NodePlatform;
let queryClient: QueryClient;
let fake: ReturnType<typeof fakeE2ee>;

function build() {
  platform = new NodePlatform();
  queryClient = new QueryClient();
  fake = fakeE2ee();
  return createServices(platform, queryClient, new LocalDb({ factory: new IDBFactory() }), {
    apiUrl: 'http://127.0.0.1:9',
    wsUrl: 'ws://127.0.0.1:9/v1/ws',
    e2ee: fake.e2ee,
  });
}

const listed = () => queryClient.getQueryData<ChatList>(keys.chats)!.chats[0]!;

beforeEach(() => {
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  useSession.setState({ me: { ...ME, id: ME_ID }, status: 'ready' });
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  useSession.setState({ me: null, status: 'booting' });
  useSettings.getState().set('incognito', false);
});

describe('markRead', () => {
  it('sends one mark for a burst, for the newest message of another, over REST when offline', async () => {
    vi.useFakeTimers();
    const services = build();
    queryClient.setQueryData<ChatList>(keys.chats, {
      chats: [chat(1, { lastMessage: message(3, { senderId: ME_ID }), unreadCount: 2 })],
    });
    queryClient.setQueryData<History>(keys.messages(CHAT), {
      pages: [
        { items: [message(3, { senderId: ME_ID }), message(2), message(1)], nextCursor: null },
      ],
      pageParams: [null],
    });
    platform.intercept = (request) =>
      request.url.endsWith(`/v1/chats/${CHAT}/read`)
        ? json(200, { userId: ME_ID, lastDeliveredId: msgId(2), lastReadId: msgId(2) })
        : undefined;
    services.markRead(CHAT);
    await vi.advanceTimersByTimeAsync(READ_MARK_DELAY_MS - 50);
    services.markRead(CHAT);
    await vi.advanceTimersByTimeAsync(READ_MARK_DELAY_MS - 50);
    expect(platform.requests).toEqual([]);
    await vi.advanceTimersByTimeAsync(100);
    expect(platform.sent()).toEqual([`POST /v1/chats/${CHAT}/read`]);
    expect(JSON.parse(platform.requests[0]?.body ?? '{}')).toEqual({ messageId: msgId(2) });
    expect(listed()).toMatchObject({ unreadCount: 0, lastReadId: msgId(2) });

    // Already read: nothing more goes out.
    services.markRead(CHAT);
    await vi.advanceTimersByTimeAsync(READ_MARK_DELAY_MS);
    expect(platform.requests).toHaveLength(1);
  });

  it('sends nothing and keeps the count in incognito', async () => {
    vi.useFakeTimers();
    const services = build();
    useSettings.getState().set('incognito', true);
    queryClient.setQueryData<ChatList>(keys.chats, {
      chats: [chat(1, { lastMessage: message(2), unreadCount: 1 })],
    });
    services.markRead(CHAT);
    await vi.advanceTimersByTimeAsync(READ_MARK_DELAY_MS * 2);
    expect(platform.requests).toEqual([]);
    expect(listed().unreadCount).toBe(1);
  });
});

describe('editMessage', () => {
  it('re-seals an encrypted message with its original client id and known file secrets', async () => {
    const services = build();
    const original = message(5, {
      kind: 'encrypted',
      body: null,
      senderId: ME_ID,
      attachments: [
        {
          id: msgId(70),
          fileName: 'a.png',
          mime: 'image/png',
          size: 3,
          width: null,
          height: null,
          encrypted: true,
          kind: 'image',
          durationMs: null,
          waveform: null,
        },
      ],
    });
    const edited = { ...original, editedAt: '2026-01-02T00:00:00.000Z', envelopes: [ENVELOPE] };
    platform.intercept = (request) => (request.method === 'PATCH' ? json(200, edited) : undefined);
    const answer = await services.editMessage(original, 'new text');
    expect(fake.sealed).toEqual([
      {
        chatId: CHAT,
        clientMsgId: original.clientMsgId,
        payload: {
          v: 1,
          text: 'new text',
          files: [expect.objectContaining({ attachmentId: msgId(70) })],
        },
      },
    ]);
    expect(JSON.parse(platform.requests[0]?.body ?? '{}')).toEqual({ envelopes: [ENVELOPE] });
    expect(answer.body).toBe('new text');
    expect(fake.remembered[0]?.id).toBe(original.id);
  });

  it('sends the new body of a plain message', async () => {
    const services = build();
    platform.intercept = () => json(200, message(5, { body: 'fixed' }));
    await services.editMessage(message(5), 'fixed');
    expect(JSON.parse(platform.requests[0]?.body ?? '{}')).toEqual({ body: 'fixed' });
  });
});

describe('updateMyChat', () => {
  const encryptedLast = message(4, { kind: 'encrypted', body: null });

  it('keeps the last message readable in an encrypted chat after the answer', async () => {
    build();
    const before = chat(1, { isE2ee: true, lastMessage: { ...encryptedLast, body: 'shown' } });
    queryClient.setQueryData<ChatList>(keys.chats, { chats: [before] });
    platform.intercept = () =>
      json(200, { ...before, lastMessage: encryptedLast, pinnedAt: '2026-01-05T00:00:00.000Z' });
    await updateMyChat(before, { pinned: true });
    expect(listed()).toMatchObject({
      pinnedAt: '2026-01-05T00:00:00.000Z',
      lastMessage: { body: 'shown' },
    });
  });

  const SERVER_TIME = '2026-01-05T00:00:00.000Z';
  const arrives = () =>
    applyIncomingToChat(queryClient, message(9), { meId: ME_ID, countAsUnread: true });
  const switchCases: {
    name: string;
    save: (target: ChatSummary, body: MyChatSettings) => Promise<void>;
    body: MyChatSettings;
    meanwhile: () => void;
    refused: boolean;
    after: object;
  }[] = [
    {
      name: 'the menu: a refused pin undoes only the pin',
      save: updateMyChat,
      body: { pinned: true },
      meanwhile: arrives,
      refused: true,
      after: { pinnedAt: null },
    },
    {
      name: 'the menu: the answer sets only the pin',
      save: updateMyChat,
      body: { pinned: true },
      meanwhile: arrives,
      refused: false,
      after: { pinnedAt: SERVER_TIME },
    },
    {
      name: 'the info panel: the answer sets only the archive mark',
      save: (target, body) => saveMyChat(target.id, body),
      body: { archived: true },
      meanwhile: arrives,
      refused: false,
      after: { archivedAt: SERVER_TIME },
    },
    {
      name: 'the menu: a refused mute keeps a mute set again on another device meanwhile',
      save: updateMyChat,
      body: { mutedUntil: '2099-01-01T00:00:00.000Z', markedUnread: true },
      meanwhile: () => {
        arrives();
        patchChat(queryClient, CHAT, (current) => ({ ...current, mutedUntil: SERVER_TIME }));
      },
      refused: true,
      after: { mutedUntil: SERVER_TIME, markedUnread: false },
    },
  ];

  it.each(switchCases)(
    '$name; a message that came meanwhile stays',
    async ({ save, body, meanwhile, refused, after }) => {
      build();
      const before = chat(1, { lastMessage: message(4), lastMessageAt: message(4).createdAt });
      queryClient.setQueryData<ChatList>(keys.chats, { chats: [before] });
      platform.intercept = () => {
        meanwhile();
        // The server answers from its state before the message.
        return refused
          ? failure(500, 'internal')
          : json(200, { ...before, pinnedAt: SERVER_TIME, archivedAt: SERVER_TIME });
      };
      await save(before, body);
      expect(listed()).toMatchObject({
        ...after,
        lastMessage: { id: msgId(9) },
        lastMessageAt: message(9).createdAt,
        unreadCount: 1,
      });
    },
  );

  it('keeps an existing pin time while pinning, and restores the entry on a refusal', async () => {
    build();
    const pinnedAt = '2026-01-01T00:00:00.000Z';
    const before = chat(1, { pinnedAt });
    queryClient.setQueryData<ChatList>(keys.chats, { chats: [before] });
    let optimistic: unknown;
    platform.intercept = () => {
      optimistic = listed().pinnedAt;
      return failure(400, 'pin_limit', 'too many');
    };
    await updateMyChat(before, { pinned: true, archived: true });
    expect(optimistic).toBe(pinnedAt);
    expect(listed()).toEqual(before);
    expect(useToasts.getState().toasts.at(-1)).toMatchObject({
      message: 'Можно закрепить не больше 15 чатов',
      tone: 'error',
    });
  });
});

describe('the query bindings', () => {
  it('open every last message of the list and every item of a history page', async () => {
    build();
    const sealed = message(4, { kind: 'encrypted', body: null });
    platform.intercept = (request) => {
      const url = new URL(request.url);
      if (url.pathname === '/v1/chats') {
        return json(200, { chats: [chat(1, { lastMessage: sealed }), chat(2)] });
      }
      return json(200, { items: [sealed, message(3)], nextCursor: msgId(3) });
    };
    const list = await fetchChats();
    expect(list.chats.map((c) => c.lastMessage?.body ?? null)).toEqual(['opened text', null]);

    const page = await fetchHistoryPage(CHAT, msgId(9));
    expect(page).toEqual({
      items: [{ ...sealed, body: 'opened text' }, message(3)],
      nextCursor: msgId(3),
    });
    const query = new URL(platform.requests.at(-1)?.url ?? '').searchParams;
    expect(Object.fromEntries(query)).toEqual({ limit: '50', before: msgId(9) });
  });
});
