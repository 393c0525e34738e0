import type { Message, ServerEvent } from '@kelo/shared';
import { QueryClient } from '@tanstack/react-query';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useSession, useSettings, useUi } from '../stores';
import { chat, chatId, ME_ID, message, msgId, PEER_ID } from '../testing/chatFixtures';
import { ME } from '../testing/fixtures';
import { deferred } from '../testing/fakeTransport';
import type { ChatList, History } from './cache';
import { keys, MUTE_FOREVER } from './cache';
import { createDispatcher, type DispatcherDeps } from './dispatcher';
import { createRealtimeStore } from './realtime';

const CHAT = chatId(1);

function scene(overrides: Partial<DispatcherDeps> = {}) {
  const queryClient = new QueryClient();
  queryClient.setQueryData<ChatList>(keys.chats, {
    chats: [chat(1, { title: 'Team', lastMessage: message(1), unreadCount: 0 })],
  });
  queryClient.setQueryData<History>(keys.messages(CHAT), {
    pages: [{ items: [message(1)], nextCursor: null }],
    pageParams: [null],
  });
  const shown: { title: string; body: string }[] = [];
  const sent: unknown[] = [];
  const deps = {
    queryClient,
    platform: {
      notifications: {
        permission: () => Promise.resolve(true),
        request: () => Promise.resolve(true),
        show: (options: { title: string; body: string }) => {
          shown.push(options);
          return Promise.resolve();
        },
      },
    },
    e2ee: { open: (m: Message) => Promise.resolve(m) },
    outbox: { acknowledge: vi.fn() },
    realtime: {
      send: (event: unknown) => {
        sent.push(event);
        return true;
      },
    },
    realtimeStore: createRealtimeStore(),
    markRead: vi.fn(),
    signOutLocally: vi.fn(),
    applyAppConfig: vi.fn(),
    playTone: vi.fn(),
    handleCallEvent: vi.fn(),
    hasFocus: () => true,
    ...overrides,
  } satisfies DispatcherDeps;
  const dispatcher = createDispatcher(deps);
  const listed = () => queryClient.getQueryData<ChatList>(keys.chats)!.chats[0]!;
  const history = () => queryClient.getQueryData<History>(keys.messages(CHAT))!.pages[0]!.items;
  return { queryClient, deps, dispatcher, shown, sent, listed, history };
}

const incoming = (m: Message): ServerEvent => ({ type: 'message.new', message: m });

beforeEach(() => {
  // The settings store has no storage in Node and says so on every change.
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  useSession.setState({ me: { ...ME, id: ME_ID }, status: 'ready' });
  useUi.getState().openChat(CHAT);
});

afterEach(() => {
  useUi.getState().reset();
  useSession.setState({ me: null, status: 'booting' });
  useSettings.getState().set('messagePreview', true);
  vi.restoreAllMocks();
});

describe('the dispatcher', () => {
  it('ignores every event while no profile is known', async () => {
    useSession.setState({ me: null });
    const { dispatcher, history, deps } = scene();
    dispatcher.dispatch(incoming(message(2)));
    dispatcher.dispatch({ type: 'session.revoked', sessionId: msgId(9) });
    await dispatcher.idle();
    expect(history()).toHaveLength(1);
    expect(deps.signOutLocally).not.toHaveBeenCalled();
  });

  it.each([
    {
      case: 'the open chat with the focus',
      focused: true,
      open: true,
      unread: 0,
      notified: 0,
      readMark: 1,
    },
    {
      case: 'the open chat without the focus',
      focused: false,
      open: true,
      unread: 1,
      notified: 1,
      readMark: 0,
    },
    { case: 'another chat', focused: true, open: false, unread: 1, notified: 1, readMark: 0 },
  ])('a message from another in $case', async ({ focused, open, unread, notified, readMark }) => {
    if (!open) useUi.getState().openChat(null);
    const { dispatcher, deps, shown, sent, listed, history } = scene({ hasFocus: () => focused });
    dispatcher.dispatch(incoming(message(2, { body: 'hello' })));
    await dispatcher.idle();
    expect(history().map((m) => m.id)).toEqual([msgId(2), msgId(1)]);
    expect(listed()).toMatchObject({ unreadCount: unread, lastMessage: { id: msgId(2) } });
    expect(sent).toEqual([{ type: 'delivered', chatId: CHAT, messageId: msgId(2) }]);
    expect(deps.markRead).toHaveBeenCalledTimes(readMark);
    expect(shown).toHaveLength(notified);
    if (notified) expect(shown[0]).toEqual({ title: 'Team', body: 'hello' });
  });

  it('does not notify for a muted chat and hides the text without previews', async () => {
    useUi.getState().openChat(null);
    const { dispatcher, queryClient, shown } = scene();
    useSettings.getState().set('messagePreview', false);
    dispatcher.dispatch(incoming(message(2, { body: 'x'.repeat(300) })));
    await dispatcher.idle();
    expect(shown).toEqual([{ title: 'Team', body: 'Новое сообщение' }]);
    queryClient.setQueryData<ChatList>(keys.chats, {
      chats: [chat(1, { mutedUntil: MUTE_FOREVER })],
    });
    dispatcher.dispatch(incoming(message(3)));
    await dispatcher.idle();
    expect(shown).toHaveLength(1);
  });

  it('acknowledges the own echo to the outbox and sends no delivered mark', async () => {
    const acknowledge = vi.fn();
    const { dispatcher, sent } = scene({ outbox: { acknowledge } });
    const own = message(2, { senderId: ME_ID });
    dispatcher.dispatch(incoming(own));
    await dispatcher.idle();
    expect(acknowledge).toHaveBeenCalledWith(own.clientMsgId);
    expect(sent).toEqual([]);
  });

  it('applies a deletion after the slower opening of its own message', async () => {
    const opening = deferred<Message>();
    const { dispatcher, history, listed } = scene({ e2ee: { open: () => opening.promise } });
    dispatcher.dispatch(incoming(message(2)));
    dispatcher.dispatch({ type: 'message.deleted', chatId: CHAT, messageId: msgId(2) });
    opening.resolve(message(2));
    await dispatcher.idle();
    expect(history()[0]).toMatchObject({ id: msgId(2), body: null });
    expect(history()[0]?.deletedAt).not.toBeNull();
    expect(listed().lastMessage?.deletedAt).not.toBeNull();
  });

  it('a deletion shows in the loaded answers quoting it, and only in those', async () => {
    const { dispatcher, history } = scene();
    const quote = (n: number) => ({
      id: msgId(n),
      senderId: PEER_ID,
      body: `message ${n}`,
      kind: 'text' as const,
      deleted: false,
    });
    dispatcher.dispatch(incoming(message(3, { replyTo: quote(1) })));
    dispatcher.dispatch(incoming(message(4, { replyTo: quote(2) })));
    dispatcher.dispatch({ type: 'message.deleted', chatId: CHAT, messageId: msgId(1) });
    await dispatcher.idle();
    expect(history().map((m) => [m.id, m.replyTo?.deleted, m.replyTo?.body])).toEqual([
      [msgId(4), false, 'message 2'],
      [msgId(3), true, null],
      [msgId(1), undefined, undefined],
    ]);
  });

  it('lets the events behind a failed opening through, and never queues a revocation', async () => {
    const opening = deferred<Message>();
    const { dispatcher, history, deps } = scene({ e2ee: { open: () => opening.promise } });
    dispatcher.dispatch({ type: 'auth.ok', userId: ME_ID, sessionId: msgId(7) });
    dispatcher.dispatch(incoming(message(2)));
    dispatcher.dispatch({
      type: 'reaction.updated',
      chatId: CHAT,
      messageId: msgId(1),
      reactions: [{ emoji: '👍', userIds: [PEER_ID] }],
    });
    dispatcher.dispatch({ type: 'session.revoked', sessionId: msgId(7) });
    expect(deps.signOutLocally).toHaveBeenCalledWith('session_revoked');
    opening.reject(new Error('device keys unavailable'));
    await dispatcher.idle();
    expect(history().map((m) => m.id)).toEqual([msgId(1)]);
    expect(history()[0]?.reactions).toHaveLength(1);
  });

  it('takes an own read mark from another device and removes a chat that is gone', async () => {
    const { dispatcher, queryClient, listed } = scene();
    queryClient.setQueryData<ChatList>(keys.chats, {
      chats: [chat(1, { lastMessage: message(3), unreadCount: 2 })],
    });
    dispatcher.dispatch({
      type: 'receipt',
      chatId: CHAT,
      userId: ME_ID,
      lastDeliveredId: msgId(3),
      lastReadId: msgId(3),
    });
    await dispatcher.idle();
    expect(listed()).toMatchObject({ unreadCount: 0, lastReadId: msgId(3) });

    dispatcher.dispatch({ type: 'chat.removed', chatId: CHAT });
    expect(queryClient.getQueryData<ChatList>(keys.chats)?.chats).toEqual([]);
    expect(useUi.getState().activeChatId).toBeNull();
  });
});
