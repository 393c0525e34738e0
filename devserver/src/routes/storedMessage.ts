import type { Message } from '@kelo/shared';

import { isoTime } from '../clock.js';
import type { DevContext } from '../context.js';

/** A message as the server stores it, sent now, with nothing quoted, attached or reacted. */
export function storedMessage(
  dev: DevContext,
  chatId: string,
  senderId: string | null,
  kind: Message['kind'],
  body: string,
): Message {
  return {
    id: dev.newId(),
    chatId,
    senderId,
    clientMsgId: dev.newId(),
    kind,
    body,
    replyTo: null,
    forwardedFrom: null,
    attachments: [],
    reactions: [],
    envelopes: [],
    editedAt: null,
    deletedAt: null,
    createdAt: isoTime(dev.clock.now()),
  };
}
