// Turns realtime server events into changes of the server-state cache and the stores. Events
// that carry or change a message wait for the message's opening (which may fetch device keys),
// so they are applied through a chain per chat: in arrival order, a slow opening holding back
// the events behind it, a failed one letting them go.
import type { Message, ServerEvent } from '@kelo/shared';
import type { QueryClient } from '@tanstack/react-query';
import { useSession, useSettings, useUi } from '../stores';
import type { Platform } from '../platform';
import type { CallEvent } from './calls';
import {
  applyIncomingToChat,
  chatInList,
  isMuted,
  isNotOlder,
  keys,
  markQuotesDeleted,
  patchChat,
  patchMessage,
  upsertMessage,
  upsertReceipt,
  type ChatList,
} from './cache';
import type { RealtimeState } from './realtime';
import type { ToneKind } from './tones';

export const NOTIFICATION_TITLE = 'kelo chat';
export const NEW_MESSAGE_TEXT = 'Новое сообщение';
export const ATTACHMENT_TEXT = 'Вложение';
const PREVIEW_MAX = 160;

export interface DispatcherDeps {
  queryClient: QueryClient;
  platform: Pick<Platform, 'notifications'>;
  e2ee: { open(message: Message): Promise<Message> };
  outbox: { acknowledge(clientMsgId: string): void };
  realtime: { send(event: { type: 'delivered'; chatId: string; messageId: string }): boolean };
  realtimeStore: { getState(): Pick<RealtimeState, 'setTyping' | 'clearTyping' | 'setPresence'> };
  markRead(chatId: string): void;
  signOutLocally(reason: string): void;
  applyAppConfig(config: Extract<ServerEvent, { type: 'app.config' }>['config']): void;
  playTone(kind: ToneKind): unknown;
  handleCallEvent(event: CallEvent): void;
  /** Whether the page's document has the focus. */
  hasFocus(): boolean;
  now?: () => number;
}

export interface Dispatcher {
  dispatch(event: ServerEvent): void;
  /** Sign-out: work still queued or opening belongs to the previous account and is dropped. */
  reset(): void;
  /** Settles when everything queued so far has been applied (for tests). */
  idle(): Promise<void>;
}

export function notificationBody(message: Message, withPreview: boolean): string {
  if (!withPreview) return NEW_MESSAGE_TEXT;
  const text =
    message.kind === 'text'
      ? (message.body ?? '')
      : message.kind === 'media'
        ? ATTACHMENT_TEXT
        : NEW_MESSAGE_TEXT;
  return text.slice(0, PREVIEW_MAX);
}

export function createDispatcher(deps: DispatcherDeps): Dispatcher {
  const { queryClient } = deps;
  const now = deps.now ?? Date.now;
  const chains = new Map<string, Promise<void>>();
  let generation = 0;
  /** This connection's own session, from `auth.ok`. */
  let ownSessionId: string | null = null;

  const meId = () => useSession.getState().me?.id ?? null;

  function inOrder(chatId: string, work: (isCurrent: () => boolean) => Promise<void> | void) {
    const started = generation;
    const isCurrent = () => started === generation;
    const previous = chains.get(chatId) ?? Promise.resolve();
    const next = previous
      .then(() => (isCurrent() ? work(isCurrent) : undefined))
      .catch((failure: unknown) => {
        // The message shows when the history or the list is fetched again.
        console.warn('realtime: an event could not be applied', failure);
      });
    chains.set(chatId, next);
    void next.then(() => {
      if (chains.get(chatId) === next) chains.delete(chatId);
    });
  }

  function viewed(chatId: string): boolean {
    return useUi.getState().activeChatId === chatId && deps.hasFocus();
  }

  function notify(message: Message, isViewed: boolean): void {
    const chat = chatInList(queryClient, message.chatId);
    if (!chat || isMuted(chat, now()) || isViewed) return;
    const settings = useSettings.getState();
    if (settings.messageSound) deps.playTone('message');
    if (settings.notifications) {
      deps.platform.notifications
        .show({
          title: chat.title === '' ? NOTIFICATION_TITLE : chat.title,
          body: notificationBody(message, settings.messagePreview),
        })
        .catch((failure: unknown) => console.warn('notification failed', failure));
    }
  }

  function newMessage(message: Message, me: string): void {
    if (message.senderId === me) deps.outbox.acknowledge(message.clientMsgId);
    upsertMessage(queryClient, message);
    const isViewed = viewed(message.chatId);
    if (!applyIncomingToChat(queryClient, message, { meId: me, countAsUnread: !isViewed })) {
      void queryClient.invalidateQueries({ queryKey: keys.chats });
    }
    if (message.senderId === null || message.senderId === me) return;
    deps.realtimeStore.getState().clearTyping(message.chatId, message.senderId);
    deps.realtime.send({ type: 'delivered', chatId: message.chatId, messageId: message.id });
    if (isViewed) deps.markRead(message.chatId);
    else notify(message, isViewed);
  }

  function updatedMessage(message: Message): void {
    upsertMessage(queryClient, message);
    if (chatInList(queryClient, message.chatId)?.lastMessage?.id !== message.id) return;
    patchChat(queryClient, message.chatId, (chat) => ({ ...chat, lastMessage: message }));
  }

  function deletedMessage(chatId: string, messageId: string): void {
    const patch = {
      deletedAt: new Date(now()).toISOString(),
      body: null,
      attachments: [],
      reactions: [],
    };
    patchMessage(queryClient, chatId, messageId, patch);
    markQuotesDeleted(queryClient, chatId, messageId);
    const last = chatInList(queryClient, chatId)?.lastMessage;
    if (last?.id !== messageId) return;
    patchChat(queryClient, chatId, (chat) => ({ ...chat, lastMessage: { ...last, ...patch } }));
  }

  function ownReadElsewhere(chatId: string, lastReadId: string): void {
    patchChat(queryClient, chatId, (chat) => ({
      ...chat,
      lastReadId,
      unreadCount:
        chat.lastMessage !== null && isNotOlder(lastReadId, chat.lastMessage.id)
          ? 0
          : chat.unreadCount,
    }));
  }

  function dispatch(event: ServerEvent): void {
    if (event.type === 'auth.ok') ownSessionId = event.sessionId;
    const me = meId();
    if (me === null) return;
    switch (event.type) {
      case 'message.new':
      case 'message.updated': {
        const { message } = event;
        inOrder(message.chatId, async (isCurrent) => {
          const opened = await deps.e2ee.open(message);
          const current = meId();
          if (!isCurrent() || current === null) return;
          if (event.type === 'message.new') newMessage(opened, current);
          else updatedMessage(opened);
        });
        return;
      }
      case 'message.deleted':
        inOrder(event.chatId, () => deletedMessage(event.chatId, event.messageId));
        return;
      case 'reaction.updated':
        inOrder(event.chatId, () =>
          patchMessage(queryClient, event.chatId, event.messageId, { reactions: event.reactions }),
        );
        return;
      case 'receipt':
        inOrder(event.chatId, () => {
          const { userId, lastDeliveredId, lastReadId } = event;
          upsertReceipt(queryClient, event.chatId, { userId, lastDeliveredId, lastReadId });
          if (userId === meId() && lastReadId !== null) ownReadElsewhere(event.chatId, lastReadId);
        });
        return;
      case 'typing':
        deps.realtimeStore.getState().setTyping(event.chatId, event.userId);
        return;
      case 'presence':
        deps.realtimeStore
          .getState()
          .setPresence([
            { userId: event.userId, online: event.online, lastSeenAt: event.lastSeenAt },
          ]);
        return;
      case 'chat.updated':
        void queryClient.invalidateQueries({ queryKey: keys.chats });
        void queryClient.invalidateQueries({ queryKey: keys.chat(event.chatId) });
        return;
      case 'chat.removed':
        queryClient.setQueryData<ChatList>(keys.chats, (list) =>
          list ? { ...list, chats: list.chats.filter((chat) => chat.id !== event.chatId) } : list,
        );
        queryClient.removeQueries({ queryKey: keys.chat(event.chatId), exact: true });
        if (useUi.getState().activeChatId === event.chatId) useUi.getState().openChat(null);
        return;
      case 'session.revoked':
        // Another session of the same account ending is not this device's sign-out.
        if (ownSessionId !== null && event.sessionId !== ownSessionId) return;
        deps.signOutLocally('session_revoked');
        return;
      case 'app.config':
        deps.applyAppConfig(event.config);
        return;
      case 'call.ring':
      case 'call.updated':
      case 'call.declined':
      case 'call.ended':
        deps.handleCallEvent(event);
        return;
      case 'auth.ok':
      case 'pong':
      case 'ack':
      case 'error':
        return;
    }
  }

  return {
    dispatch,
    reset() {
      generation += 1;
      chains.clear();
      ownSessionId = null;
    },
    async idle() {
      while (chains.size > 0) await Promise.all([...chains.values()]);
    },
  };
}
