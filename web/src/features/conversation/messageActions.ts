// What the list's actions send. Failures become an error toast; nothing changes locally until
// the server answers (reactions) or its event arrives (deletion, forwarded copies).
import type { Message } from '@kelo/shared';
import { patchMessage } from '../../lib/cache';
import { humanError } from '../../lib/humanError';
import { services } from '../../lib/services';
import { toast } from '../../stores';

const failed = (failure: unknown) => {
  toast(humanError(failure), 'error');
};

export async function toggleReaction(message: Message, emoji: string, on: boolean): Promise<void> {
  const { api, queryClient } = services();
  try {
    const { reactions } = on
      ? await api.messages.react(message.id, emoji)
      : await api.messages.unreact(message.id, emoji);
    patchMessage(queryClient, message.chatId, message.id, { reactions });
  } catch (failure) {
    failed(failure);
  }
}

export async function deleteMessage(message: Message, outbox: boolean): Promise<void> {
  try {
    if (outbox) await services().outbox.discard(message.clientMsgId);
    else await services().api.messages.remove(message.id);
  } catch (failure) {
    failed(failure);
  }
}

export function retrySend(clientMsgId: string): void {
  services()
    .outbox.retry(clientMsgId)
    .catch((failure: unknown) => failed(failure));
}

/** True when the server took the forward. */
export async function forwardMessage(message: Message, toChatIds: readonly string[]) {
  try {
    await services().api.messages.forward([message.id], toChatIds);
    return true;
  } catch (failure) {
    failed(failure);
    return false;
  }
}
