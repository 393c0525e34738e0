import type { ClientEvent } from '@kelo/shared';

import type { DevContext } from '../context.js';
import { presenceOf, pushReceipt } from '../routes/chatViews.js';

type ChatFrame = Extract<ClientEvent, { type: 'typing' | 'read' | 'delivered' }>;

/**
 * The fire-and-forget chat frames: typing goes to the chat's other members, read and delivered
 * marks move the sender's receipt, which every member hears. A frame for a chat the user is not
 * in, or a message not in the chat, is dropped.
 */
export function handleChatFrame(dev: DevContext, userId: string, frame: ChatFrame): void {
  const chat = dev.state.chats.get(frame.chatId);
  if (!chat?.memberIds.includes(userId)) return;
  if (frame.type === 'typing') {
    for (const memberId of chat.memberIds) {
      if (memberId !== userId) {
        dev.realtime.sendToUser(memberId, { type: 'typing', chatId: chat.id, userId });
      }
    }
    return;
  }
  if (!dev.state.chats.findMessage(chat.id, frame.messageId)) return;
  if (frame.type === 'read') {
    dev.state.memberStates.markRead(chat.id, userId, frame.messageId);
    dev.state.memberStates.update(chat.id, userId, { markedUnread: false });
  } else {
    dev.state.memberStates.markDelivered(chat.id, userId, frame.messageId);
  }
  pushReceipt(dev, chat, userId);
}

/** A user came online or went away: the users who asked about their presence hear it. */
export function announcePresence(dev: DevContext, userId: string): void {
  const presence = presenceOf(dev, userId);
  for (const watcher of dev.state.presence.watchers(userId)) {
    dev.realtime.sendToUser(watcher, { type: 'presence', ...presence });
  }
}

/** After a socket closed: when it was the user's last one, they were last seen now. */
export function socketGone(dev: DevContext, userId: string): void {
  const stillOnline = dev.realtime.authenticated().some((c) => c.identity?.userId === userId);
  if (stillOnline) return;
  dev.state.presence.seen(userId, dev.clock.now());
  announcePresence(dev, userId);
}
